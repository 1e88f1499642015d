#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the HTML reference manual and the section 3 man pages from the
# gtk-doc comments of the public header, and fails on any warning.
# Usage: build-docs.sh HEADER DOCS_SOURCE_DIR OUTPUT_DIR
# OUTPUT_DIR already holds the configured xml-tag-docs.xml,
# manpages-style.xsl and catalog.xml; html/ and man/ are written there.
set -eu
header=$1
docs=$2
out=$3
module=xml-tag

cd "$out"
rm -rf src xml html man
mkdir -p src html man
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
step gtkdoc-mkdb --module=$module --output-format=xml --xml-mode --source-dir=src \
    --main-sgml-file=$module-docs.xml
# gtk-doc ends a parameter name with a line break, which reads as a space
# before the punctuation that follows it.
perl -0pi -e 's{</parameter>\n(?=[,.;:)])}{</parameter>}g' xml/*.xml

(cd html && step gtkdoc-mkhtml $module ../$module-docs.xml)
step gtkdoc-fixxref --module=$module --module-dir=html --html-dir=/usr/share/gtk-doc/html

step xsltproc --nonet --xinclude -o man-pages.xml "$docs/man-pages.xsl" $module-docs.xml
(cd man && XML_CATALOG_FILES="$out/catalog.xml /etc/xml/catalog" step gtkdoc-mkman $module ../man-pages.xml)
for page in man/*.3; do
    groff -man -ww -z "$page" >>"$log" 2>&1
done

DOC_MODULE=$module DOC_MAIN_SGML_FILE=$module-docs.xml step gtkdoc-check
if [ -s "$log" ]; then
    cat "$log"
    echo "FAIL: the documentation build printed warnings"
    exit 1
fi
echo "documentation built in $out/html and $out/man"
