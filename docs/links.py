#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Mends, places and checks the links of the HTML reference manual.

links.py mend HTML_DIR GTKDOC_HTML_DIR
    gtk-doc links other modules' references as ../MODULE/..., gtk-doc's
    convention for a manual installed beside them, under GTKDOC_HTML_DIR
    (GLib's own manual among them). Such a link stays where its target is
    installed there; any link whose target is not there, another module's
    where that is not installed or the per-version indexes gtk-doc names but
    does not write, becomes plain text.

links.py place HTML_DIR FROM TO
    The manual in HTML_DIR had its links written for the place FROM, and
    is read at TO (the two may be HTML_DIR itself): each link to another
    module's manual is rewritten for TO, as gtkdoc-rebase does, relative
    (../MODULE/...) where that manual sits beside TO, and by its absolute
    path otherwise. Links within the manual stay as they are.

links.py resolve HTML_DIR GTKDOC_HTML_DIR
    Run before gtkdoc-fixxref, for a GLib whose manual is not gtk-doc's
    (GLib 2.76 and later ship one made by gi-docgen): each link to GLib
    that gtk-doc left for fixxref leads to its page of that manual, found
    through the manual's Devhelp index in DATADIR/devhelp/books/glib-2.0
    (DATADIR being GTKDOC_HTML_DIR's grandparent), and becomes plain text
    where that index has no such symbol or the manual is not installed (as
    fixxref makes it, but without its warning). gtk-doc leaves only links
    to other manuals for fixxref. Where GLib's gtk-doc manual is
    installed under GTKDOC_HTML_DIR, fixxref links to it and nothing
    changes.

links.py check HTML_DIR [AT]
    Fails, naming each, on any link or image of the manual's pages and its
    Devhelp index that does not resolve, the manual in HTML_DIR read at AT
    (HTML_DIR by default): every one must lead to a file of the manual, or
    to an installed file of another module's manual, and to an anchor in it
    when it names one.
"""
import html.parser
import os
import re
import sys
import urllib.parse


class Page(html.parser.HTMLParser):
    """The anchors a page defines and the links it makes."""

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.anchors = set()
        self.links = []
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        for name in ("id", "name"):
            if attrs.get(name):
                self.anchors.add(attrs[name])
        for name in ("href", "src"):
            if attrs.get(name) is not None:
                self.links.append(attrs[name])


def pages(html_dir):
    return sorted(f for f in os.listdir(html_dir) if f.endswith((".html", ".devhelp2")))


def links_of(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if path.endswith(".devhelp2"):
        return re.findall(r'\blink="([^"]*)"', text)
    return Page(text).links


def anchors_of(path, cache={}):
    if path not in cache:
        with open(path, encoding="utf-8", errors="replace") as f:
            cache[path] = Page(f.read()).anchors
    return cache[path]


def target_of(link, at):
    """Where @link, made by a page of a manual read at @at, leads: None
    within the page, ("manual", NAME) for a file of the manual, ("file",
    PATH) for anything else on this machine, or ("out", None) for a URL."""
    url = urllib.parse.urlsplit(link)
    if url.scheme or url.netloc:
        return ("out", None)
    target = urllib.parse.unquote(url.path)
    if not target:
        return None
    path = os.path.normpath(os.path.join(at, target))
    if os.path.dirname(path) == os.path.normpath(at):
        return ("manual", os.path.basename(path))
    return ("file", path)


def problem(html_dir, at, link):
    """What is wrong with @link, made by a page of the manual in @html_dir
    read at @at; None if nothing."""
    target = target_of(link, at)
    if target is None:
        return None
    kind, name = target
    if kind == "out":
        return "leads out of the installed files"
    path = os.path.join(html_dir, name) if kind == "manual" else name
    if not os.path.isfile(path):
        return "names a file that is not there"
    fragment = urllib.parse.urlsplit(link).fragment
    if fragment and path.endswith(".html") and fragment not in anchors_of(path):
        return "names an anchor that is not there"
    return None


def check(html_dir, at):
    failures = []
    for name in pages(html_dir):
        path = os.path.join(html_dir, name)
        for link in links_of(path):
            link_problem = problem(html_dir, at, link)
            if link_problem is None and link.startswith("#"):
                if link[1:] and link[1:] not in anchors_of(path):
                    link_problem = "names an anchor that is not there"
            if link_problem:
                failures.append(f"{name}: {link} {link_problem}")
    for failure in failures:
        print(f"dead link: {failure}")
    return 1 if failures else 0


LINK_ATTRIBUTE = re.compile(r'\b(href|src|link)="([^"]*)"')


def place(html_dir, written_for, read_at):
    beside = os.path.dirname(os.path.normpath(read_at))

    def placed(m):
        target = target_of(m.group(2), written_for)
        if target is None or target[0] != "file":
            return m.group(0)
        url = urllib.parse.urlsplit(m.group(2))
        path = target[1]
        module_dir = os.path.dirname(path)
        if os.path.dirname(module_dir) == beside:
            path = "../" + os.path.relpath(path, beside)
        link = urllib.parse.quote(path) + (f"#{url.fragment}" if url.fragment else "")
        return f'{m.group(1)}="{link}"'

    return rewrite(html_dir, LINK_ATTRIBUTE, placed)


def rewrite(html_dir, pattern, replacement):
    """Replaces each match of @pattern in every page of the manual by what
    @replacement returns for it."""
    for name in pages(html_dir):
        path = os.path.join(html_dir, name)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        with open(path, "w", encoding="utf-8") as f:
            f.write(pattern.sub(replacement, text))
    return 0


def mend(html_dir, gtkdoc_html_dir):
    # gtk-doc wrote the links for the manual installed beside the others.
    written_for = os.path.join(gtkdoc_html_dir, "xml-tag")

    def resolves(link):
        return problem(html_dir, written_for, link) is None

    anchor = re.compile(r'<a\b([^>]*?)\bhref="([^"]*)"([^>]*)>(.*?)</a>', re.S)
    head_link = re.compile(r'<link\b[^>]*\bhref="([^"]*)"[^>]*>\n?')

    for name in pages(html_dir):
        path = os.path.join(html_dir, name)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        if name.endswith(".devhelp2"):
            entry = re.compile(r'^\s*<(?:sub|keyword)\b[^>]*\blink="([^"]*)"[^>]*/>\n', re.M)
            text = entry.sub(lambda m: m.group(0) if resolves(m.group(1)) else "", text)
        else:
            def relink(m):
                link = m.group(2)
                if resolves(link):
                    return f'<a{m.group(1)}href="{link}"{m.group(3)}>{m.group(4)}</a>'
                # An arrow to a page that is not there is shown as disabled.
                return re.sub(r'src="(left|right|up)\.png"', r'src="\1-insensitive.png"',
                              m.group(4))

            text = anchor.sub(relink, text)
            text = head_link.sub(lambda m: m.group(0) if resolves(m.group(1)) else "", text)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    return 0


GTKDOCLINK = re.compile(r'<GTKDOCLINK\s+HREF="([^"]*)"\s*>(.*?)</GTKDOCLINK\s*>', re.S)


def gtkdoc_id(symbol):
    """The id gtk-doc gives @symbol's documentation (its CreateValidSGMLID)."""
    symbol = re.sub(r"^-+", "", re.sub(r"[_ ]", "-", re.sub(r"[,;]", "", symbol)))
    if symbol.upper() == symbol and re.search(r"[A-Z]", symbol):
        symbol += ":CAPS"
    return symbol


def gi_docgen_pages(index_path):
    """Each symbol's gtk-doc id and its page, absolute, from a gi-docgen
    manual's Devhelp index."""
    with open(index_path, encoding="utf-8") as f:
        text = f.read()
    manual = os.path.dirname(index_path)
    pages_of = {}
    for name, link in re.findall(r'<keyword\b[^>]*\bname="([^"]*)"[^>]*\blink="([^"#]*)"', text):
        pages_of.setdefault(gtkdoc_id(name.removesuffix(" ()")), os.path.join(manual, link))
    return pages_of


def resolve(html_dir, gtkdoc_html_dir):
    glib_gtkdoc = os.path.join(gtkdoc_html_dir, "glib")
    if os.path.isdir(glib_gtkdoc) and any(f.endswith(".devhelp2") for f in os.listdir(glib_gtkdoc)):
        return 0
    datadir = os.path.dirname(os.path.dirname(os.path.normpath(gtkdoc_html_dir)))
    index_path = os.path.join(datadir, "devhelp", "books", "glib-2.0", "glib-2.0.devhelp2")
    glib_pages = gi_docgen_pages(index_path) if os.path.isfile(index_path) else {}

    def resolved(m):
        link_id, text = m.group(1), m.group(2)
        if link_id in glib_pages:
            return f'<a href="{urllib.parse.quote(glib_pages[link_id])}">{text}</a>'
        return text

    return rewrite(html_dir, GTKDOCLINK, resolved)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "resolve":
        sys.exit(resolve(sys.argv[2], sys.argv[3]))
    if len(sys.argv) == 4 and sys.argv[1] == "mend":
        sys.exit(mend(sys.argv[2], sys.argv[3]))
    if len(sys.argv) == 5 and sys.argv[1] == "place":
        sys.exit(place(sys.argv[2], sys.argv[3], sys.argv[4]))
    if len(sys.argv) in (3, 4) and sys.argv[1] == "check":
        sys.exit(check(sys.argv[2], sys.argv[-1]))
    sys.exit(__doc__)
