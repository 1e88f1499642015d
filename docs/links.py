#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Mends and checks the links of the HTML reference manual.

links.py mend HTML_DIR GTKDOC_HTML_DIR
    gtk-doc links other modules' references as ../MODULE/..., gtk-doc's
    convention for a manual installed beside them, under GTKDOC_HTML_DIR
    (GLib's own manual among them). Such a link stays where its target is
    installed there; any link whose target is not there, another module's
    where that is not installed or the per-version indexes gtk-doc names but
    does not write, becomes plain text.

links.py check HTML_DIR GTKDOC_HTML_DIR
    Fails, naming each, on any link or image of the manual's pages and its
    Devhelp index that does not resolve: every one must lead to a file of the
    manual, or as ../MODULE/... to one of another module's installed under
    GTKDOC_HTML_DIR, where the manual is installed beside it, and to an
    anchor in it when it names one.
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


OTHER_MODULE = re.compile(r'^\.\./([^/"]+)/[^/]+$')


def problem(html_dir, gtkdoc_html_dir, link):
    """What is wrong with @link, made by a page in @html_dir, whose manual is
    installed in @gtkdoc_html_dir beside other modules'; None if nothing."""
    url = urllib.parse.urlsplit(link)
    if url.scheme or url.netloc:
        return "leads out of the installed files"
    target = urllib.parse.unquote(url.path)
    if not target:
        target_path = None
    elif os.path.isabs(target):
        return "names an absolute path, which moves with the install"
    elif OTHER_MODULE.match(target):
        target_path = os.path.join(gtkdoc_html_dir, target[len("../"):])
    else:
        target_path = os.path.normpath(os.path.join(html_dir, target))
        if os.path.dirname(target_path) != os.path.normpath(html_dir):
            return "leads out of the manual"
    if target_path is not None and not os.path.isfile(target_path):
        return "names a file that is not there"
    if url.fragment and target_path is not None and target_path.endswith(".html"):
        if url.fragment not in anchors_of(target_path):
            return "names an anchor that is not there"
    return None


def check(html_dir, gtkdoc_html_dir):
    failures = []
    for name in pages(html_dir):
        path = os.path.join(html_dir, name)
        for link in links_of(path):
            link_problem = problem(html_dir, gtkdoc_html_dir, link)
            if link_problem is None and link.startswith("#"):
                if link[1:] and link[1:] not in anchors_of(path):
                    link_problem = "names an anchor that is not there"
            if link_problem:
                failures.append(f"{name}: {link} {link_problem}")
    for failure in failures:
        print(f"dead link: {failure}")
    return 1 if failures else 0


def mend(html_dir, gtkdoc_html_dir):
    def resolves(link):
        return problem(html_dir, gtkdoc_html_dir, link) is None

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


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "mend":
        sys.exit(mend(sys.argv[2], sys.argv[3]))
    if len(sys.argv) == 4 and sys.argv[1] == "check":
        sys.exit(check(sys.argv[2], sys.argv[3]))
    sys.exit(__doc__)
