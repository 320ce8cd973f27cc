#!/usr/bin/env python3
"""Makes one Turkish guide of docs/ into a page that any browser opens
without anything else installed (the tills' Windows opens it from the Start
menu): the Markdown through python3-markdown, a link to another guide's .md
turned into its .html, one style inside the page.

    guide-html.py GUIDE.md PAGE.html
"""
import html
import re
import sys

import markdown

STYLE = """
body { font-family: "Segoe UI", Arial, sans-serif; font-size: 16px; line-height: 1.5;
       max-width: 60em; margin: 1em auto; padding: 0 1em; color: #1a1a1a; }
h1 { font-size: 1.8em; border-bottom: 3px solid #b00000; padding-bottom: .2em; }
h2 { font-size: 1.4em; margin-top: 1.6em; border-bottom: 1px solid #ccc; }
h3 { font-size: 1.15em; margin-top: 1.3em; }
table { border-collapse: collapse; margin: .8em 0; width: 100%; }
th, td { border: 1px solid #bbb; padding: .3em .5em; vertical-align: top; text-align: left; }
th { background: #eee; }
code { font-family: Consolas, "DejaVu Sans Mono", monospace; background: #f3f3f3; padding: 0 .2em; }
pre { background: #f3f3f3; padding: .6em; overflow-x: auto; }
pre code { padding: 0; }
@media print { body { max-width: none; } a { color: inherit; } }
"""


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: guide-html.py GUIDE.md PAGE.html")
    source, target = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as f:
        text = f.read()
    title = next((line[2:].strip() for line in text.splitlines() if line.startswith("# ")), "Zelta POS Paycell")
    body = markdown.markdown(text, extensions=["tables", "fenced_code", "sane_lists"], output_format="html")
    # A guide's link to another guide: the page beside it.
    body = re.sub(r'href="([A-Za-z0-9_-]+)\.md(#[^"]*)?"', lambda m: 'href="%s.html%s"' % (m.group(1), m.group(2) or ""), body)
    page = (
        "<!DOCTYPE html>\n<html lang=\"tr\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>%s</title>\n<style>%s</style>\n</head>\n<body>\n%s\n</body>\n</html>\n"
        % (html.escape(title), STYLE, body)
    )
    with open(target, "w", encoding="utf-8", newline="\n") as f:
        f.write(page)


if __name__ == "__main__":
    main()
