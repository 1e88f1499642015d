#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the HTML reference manual and the section 3 man pages, or the man
# pages alone, from the gtk-doc comments of the public header and the
# recipes, and fails on any warning, on any link of the manual that does not
# resolve and on any man page that does not render cleanly in 80 columns.
# Usage: build-docs.sh HEADER DOCS_SOURCE_DIR OUTPUT_DIR GTKDOC_HTML_DIR [man]
# OUTPUT_DIR already holds the configured xml-tag-docs.xml,
# xml-tag-recipes.xml, manpages-style.xsl and catalog.xml; html/ and man/
# are written there, or with "man" the man pages alone, without gtk-doc's
# HTML tools. GTKDOC_HTML_DIR is where GLib's reference is installed.
set -eu
header=$1
docs=$2
out=$3
gtkdoc_html=$4
man_only=${5:-}
module=xml-tag
# The man pages are dated by the release, in ISO form: SOURCE_DATE_EPOCH
# where the builder sets it, and otherwise the commit's time, which the
# release tarball's cmake/source-date-epoch holds (git archive fills it in)
# and a clone's git tells.
source_dir=$(cd "$docs/.." && pwd)
epoch=${SOURCE_DATE_EPOCH:-$(sed -n 's/^\([0-9][0-9]*\)$/\1/p' "$source_dir/cmake/source-date-epoch")}
[ -n "$epoch" ] || epoch=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || true)
[ -n "$epoch" ] || { echo "FAIL: no date for the man pages: set SOURCE_DATE_EPOCH"; exit 1; }
date=$(date -u -d "@$epoch" +%Y-%m-%d)

cd "$out"
rm -rf src xml html man
mkdir -p src man
[ -n "$man_only" ] || mkdir -p html
log=$out/docs.log
: >"$log"

progress='^[0-9]+% symbol docs coverage\.$|^[0-9]+ symbols? (documented|incomplete)\.$'
progress="$progress"'|^[0-9]+ not documented\.$|^Running suite\(s\): gtk-doc-|^100\.0%: Checks [0-9]+, Failures: 0$'

# Runs a step, keeping its output; anything it prints besides the progress
# lines gtk-doc always prints is a warning.
step() {
    "$@" >"$out/step.log" 2>&1 || { cat "$out/step.log"; echo "FAIL: $*"; exit 1; }
    grep -v -E "$progress" \
        "$out/step.log" >>"$log" || true
}

# gtk-doc 1.33 escapes <, > and & in `code spans` twice, reads #, % and @ in
# them as links, and decodes entities in |[ code blocks ]|. The header is
# written as it should read; this copy turns its code spans into <literal>
# with those characters as entities, and escapes & in its code blocks, so
# that both come out as written.
perl -pe '
    if (m{\|\[} .. m{\]\|}) { s/&/&amp;/g unless m{\|\[}; next }
    s{`([^`]+)`}{ my $t = $1; $t =~ s/&/&amp;/g; $t =~ s/</&lt;/g; $t =~ s/>/&gt;/g;
                  $t =~ s/#/&num;/g; $t =~ s/%/&percnt;/g; $t =~ s/@/&commat;/g;
                  "<literal>$t</literal>" }ge;
' "$header" >"src/$(basename "$header")"
cp "$docs/$module-sections.txt" .

step gtkdoc-scan --module=$module --source-dir=src --ignore-decorators=XML_TAG_API
# The index lists every symbol under its whole name, the functions under X:
# the name space given is the module's, which no C symbol starts with, where
# gtk-doc would otherwise strip the XML that all of them share.
step gtkdoc-mkdb --module=$module --name-space=$module --output-format=xml --xml-mode \
    --source-dir=src --main-sgml-file=$module-docs.xml
# The overview's summary lists the five functions, each on a page of its own.
step python3 "$docs/overview-functions.py" xml $module xml_tag_start_element \
    xml_tag_append_key_value_attribute xml_tag_append_end_element_tag xml_tag_end_element \
    xml_tag_text_element
# gtk-doc ends a parameter name with a line break, which reads as a space
# before the punctuation that follows it.
perl -0pi -e 's{</parameter>\n(?=[,.;:)])}{</parameter>}g' xml/*.xml
# Each page's compile line, and each function's errors and example.
for page in xml/$module.xml xml/xml_tag_*.xml; do
    step xsltproc --nonet -o "$page.new" "$docs/function-pages.xsl" "$page"
    mv "$page.new" "$page"
done

# html: builds the HTML manual and places its links.
html() {
    (cd html && step gtkdoc-mkhtml $module ../$module-docs.xml)
    # GLib's manual is gtk-doc's up to GLib 2.74 and gi-docgen's after it, which
    # fixxref cannot read: links to that one are made first.
    rm -rf unresolved
    cp -r html unresolved
    step python3 "$docs/links.py" resolve html "$gtkdoc_html"
    step gtkdoc-fixxref --module=$module --module-dir=html --html-dir="$gtkdoc_html"
    # gtkdoc-fixxref highlights every code block as C, whose lexer marks the
    # quotes of the Meson example's strings as errors (boxed in red).
    perl -pi -e 's{<span class="err">(&#39;)</span>}{$1}g' html/*.html
    step python3 "$docs/links.py" mend html "$gtkdoc_html"
    # gtk-doc wrote the links to GLib's manual for this one installed beside it;
    # in the build tree they lead to where GLib's is. Installing places them
    # again, for where the manual is installed.
    step python3 "$docs/links.py" place html "$gtkdoc_html/$module" "$out/html"
}
[ -n "$man_only" ] || html

step xsltproc --nonet --xinclude --stringparam date "$date" -o man-pages.xml \
    "$docs/man-pages.xsl" $module-docs.xml
# SEE ALSO names other man pages as name(3).
perl -0pi -e 's{(<refsect1 id="[^"]*\.see-also">.*?</refsect1>)}{
    my $s = $1; $s =~ s/\b(\w+)\(\)/$1(3)/g; $s =~ s/\b(xml-tag-recipes)\b(?!\()/$1(3)/g;
    $s =~ s{(?<=[\s>,])xml-tag(?=[\s<,])}{<emphasis role="bold">xml-tag(3)</emphasis>}g; $s }gse' \
    man-pages.xml
(
    cd man
    XML_CATALOG_FILES="$out/catalog.xml /etc/xml/catalog"
    export XML_CATALOG_FILES
    step gtkdoc-mkman $module ../man-pages.xml
)
# man(1) lays the header out as title, manual, title and the footer as
# source, date, title, the middle one centred. Where a long title leaves the
# middle no room in 80 columns, the manual's name is left out of the header
# and the date joins the source in the footer. man-db sets lines two columns
# short of the terminal's width: 78 of 80.
perl -pi -e '
    next unless /^\.TH /;
    my $width = 78;
    my @arg = /"((?:[^"\\]|\\.)*)"/g;
    my ($title, $section, $date, $source, $manual) = @arg;
    my $shown = sub { my $t = shift; $t =~ s/\\&//g; $t =~ s/\\-/-/g; length $t };
    my $end = $shown->($title) + length($section) + 2;
    $manual = "" if 2 * $end + $shown->($manual) + 4 > $width;
    my $from = int(($width - $shown->($date)) / 2);
    if ($shown->($source) + 2 > $from || $width - $end < $from + $shown->($date) + 2) {
        $source = "$source, $date";
        $date = "";
    }
    $_ = qq(.TH "$title" "$section" "$date" "$source" "$manual"\n);
' man/*.3
for page in man/*.3; do
    groff -man -ww -z "$page" >>"$log" 2>&1
done
# The an- macros and registers are groff's own, inside its man macros, and
# differ between releases (1.23 has no an-trap); a page uses man(7) alone.
grep -Hn '^\.[a-z]\{2\} .*\ban-' man/*.3 | sed 's/$/: uses groff'"'"'s internal man macros/' >>"$log" || true

DOC_MODULE=$module DOC_MAIN_SGML_FILE=$module-docs.xml step gtkdoc-check

# The link and man page checks, first on copies with one fault each, which
# they must report, then on the manual.
rm -rf selftest
mkdir -p selftest
# html_selftests: the link checks and links.py on faulty copies.
html_selftests() {
    mkdir -p selftest/html
    cp html/* selftest/html/
    echo '<a href="no-such-page.html">a dead link</a>' >>selftest/html/index.html
    if python3 "$docs/links.py" check selftest/html >/dev/null; then
        echo "the link check passed a dead link" >>"$log"
    fi
    cp html/index.html selftest/html/index.html
    echo "<a href=\"$gtkdoc_html/glib/no-such-page.html\">a dead link to GLib</a>" >>selftest/html/index.html
    if python3 "$docs/links.py" check selftest/html >/dev/null; then
        echo "the link check passed a dead link to another module" >>"$log"
    fi
    # Placed beside GLib's manual, where that is gtk-doc's, its links are
    # gtk-doc's relative ones again.
    cp html/*.html selftest/html/
    if ls "$gtkdoc_html"/glib/*.devhelp2 >/dev/null 2>&1; then
        python3 "$docs/links.py" place selftest/html "$out/html" "$gtkdoc_html/$module" >>"$log" 2>&1
        if grep -q "href=\"$gtkdoc_html/" selftest/html/*.html || ! grep -q 'href="\.\./glib/' selftest/html/*.html; then
            echo "links placed beside GLib's manual are not relative" >>"$log"
        fi
    fi
    # Where GLib's manual is not installed, its links become plain text and the
    # manual has no dead link.
    mkdir -p selftest/no-gtkdoc-html
    python3 "$docs/links.py" mend selftest/html selftest/no-gtkdoc-html >>"$log" 2>&1 || true
    if grep -q 'href="\.\./' selftest/html/*.html; then
        echo "links to another module's manual stayed where it is not installed" >>"$log"
    fi
    python3 "$docs/links.py" check selftest/html >>"$log" || true
    # With a gi-docgen manual of GLib instead of gtk-doc's, a link goes to the
    # symbol's page, and one to a symbol its index lacks becomes plain text.
    books=selftest/share/devhelp/books/glib-2.0
    mkdir -p "$books" selftest/share/gtk-doc/html selftest/resolved
    echo '<keyword type="function" name="g_markup_escape_text" link="func.markup_escape_text.html" />' \
        >"$books/glib-2.0.devhelp2"
    cp unresolved/* selftest/resolved/
    python3 "$docs/links.py" resolve selftest/resolved selftest/share/gtk-doc/html >>"$log" 2>&1
    if ! grep -q "href=\"$books/func.markup_escape_text.html\"" selftest/resolved/*.html ||
        grep -q 'GTKDOCLINK' selftest/resolved/*.html; then
        echo "links to a gi-docgen manual of GLib are not made, or some are left for fixxref" >>"$log"
    fi
}
[ -n "$man_only" ] || html_selftests
cp man/$module.3 selftest/
printf '.nf\n%s\n.fi\n' "$(printf '%090d' 0)" >>selftest/$module.3
if python3 "$docs/check-man-pages.py" selftest/$module.3 >/dev/null; then
    echo "the man page check passed a line wider than the page" >>"$log"
fi
cp man/xml_tag_text_element.3 selftest/
perl -0pi -e 's/\.SH "RETURN VALUE".*?(?=\.SH )//s' selftest/xml_tag_text_element.3
if python3 "$docs/check-man-pages.py" selftest/xml_tag_text_element.3 >/dev/null; then
    echo "the man page check passed a function's page without RETURN VALUE" >>"$log"
fi
cp man/$module.3 man/xml_tag_end_element.3 selftest/
perl -0pi -e 's/(\.SH "SEE ALSO".*?)\\fBxml\\-tag\(3\)\\fR,\s*/$1/s' selftest/xml_tag_end_element.3
if python3 "$docs/check-man-pages.py" --overview $module selftest/$module.3 \
    selftest/xml_tag_end_element.3 >/dev/null; then
    echo "the man page check passed a function's page whose SEE ALSO lacks $module(3)" >>"$log"
fi
rm -rf selftest unresolved
[ -n "$man_only" ] || python3 "$docs/links.py" check html >>"$log" || true
# A function's HTML page has what its man page has.
[ -n "$man_only" ] || for page in html/$module-xml-tag-*.html; do
    for needed in 'Compile and link with' '\.errors"' '\.example"'; do
        grep -q "$needed" "$page" || echo "$page lacks $needed" >>"$log"
    done
done
if grep -A4 '^\.SH "SEE ALSO"' man/*.3 | grep -Eq '[a-z_]\(\)'; then
    echo "a man page's SEE ALSO names a page without its section" >>"$log"
fi
python3 "$docs/check-man-pages.py" --overview $module man/*.3 >>"$log" || true
python3 "$docs/../tests/check-recipes.py" "$docs/.." --man-page man/$module-recipes.3 \
    >"$out/recipes.log" || cat "$out/recipes.log" >>"$log"
if [ -s "$log" ]; then
    cat "$log"
    echo "FAIL: the documentation build printed warnings"
    exit 1
fi
if [ -n "$man_only" ]; then
    echo "man pages built in $out/man"
else
    echo "documentation built in $out/html and $out/man"
fi
