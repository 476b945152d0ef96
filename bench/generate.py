#!/usr/bin/env python3
"""Writes a synthetic manual of about the given size in the LaTeX that Quillon reads.

usage: generate.py SIZE_MB OUTPUT.tex [SEED]
The same size and seed always give the same file.
"""
import random
import sys

WORDS = ("the converter reads each file of the document and writes one page per "
         "heading while the contents list collects every chapter and section so "
         "that a second run can show them with their numbers and links in place "
         "option value table list figure reference label output mode file").split()


def sentence(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n)).capitalize() + "."


def paragraph(rng, refs):
    parts = []
    for _ in range(rng.randint(3, 7)):
        s = sentence(rng, rng.randint(8, 18))
        r = rng.random()
        if r < 0.15:
            s = s[:-1] + " {\\bf " + rng.choice(WORDS) + "} and {\\it " + rng.choice(WORDS) + "}."
        elif r < 0.25 and refs:
            s = s[:-1] + " (see section \\ref{" + rng.choice(refs) + "})."
        elif r < 0.3:
            s = s[:-1] + " with {\\tt " + rng.choice(WORDS) + "}\\footnote{" + sentence(rng, 6) + "}."
        parts.append(s)
    return " ".join(parts) + "\n\n"


def itemize(rng, kind):
    out = ["\\begin{%s}\n" % kind]
    for _ in range(rng.randint(3, 6)):
        if kind == "description":
            out.append("\\item[" + rng.choice(WORDS) + "] " + sentence(rng, 10) + "\n")
        else:
            out.append("\\item " + sentence(rng, 10) + "\n")
    out.append("\\end{%s}\n\n" % kind)
    return "".join(out)


def table(rng):
    out = ["\\begin{tabular}{|l|l|l|}\n\\hline\n"]
    for _ in range(rng.randint(3, 6)):
        out.append(" & ".join(rng.choice(WORDS) for _ in range(3)) + "\\\\\n")
    out.append("\\hline\n\\end{tabular}\n\n")
    return "".join(out)


def verbatim(rng):
    lines = ["    %s = %d;" % (rng.choice(WORDS), rng.randint(0, 999)) for _ in range(rng.randint(3, 8))]
    return "\\begin{verbatim}\n" + "\n".join(lines) + "\n\\end{verbatim}\n\n"


def main():
    size = float(sys.argv[1]) * 1000 * 1000
    out_name = sys.argv[2]
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    chunks = ["\\documentstyle[11pt]{report}\n\\title{Synthetic Manual}\n\\author{Bench}\n"
              "\\date{2026}\n\\begin{document}\n\\maketitle\n\\tableofcontents\n\n"]
    written = len(chunks[0])
    labels = []
    chapter = 0
    while written < size:
        chapter += 1
        piece = ["\\chapter{Chapter %d: %s}\n\n" % (chapter, rng.choice(WORDS))]
        for s in range(rng.randint(4, 8)):
            label = "sec:%d:%d" % (chapter, s)
            piece.append("\\section{%s %s}\\label{%s}\n\n" % (rng.choice(WORDS), rng.choice(WORDS), label))
            for _ in range(rng.randint(2, 5)):
                r = rng.random()
                piece.append(paragraph(rng, labels[-50:]))
                if r < 0.2:
                    piece.append(itemize(rng, rng.choice(("itemize", "enumerate", "description"))))
                elif r < 0.3:
                    piece.append(table(rng))
                elif r < 0.4:
                    piece.append(verbatim(rng))
                elif r < 0.5:
                    piece.append("\\subsection{%s}\n\n" % sentence(rng, 3)[:-1])
            labels.append(label)
        text = "".join(piece)
        chunks.append(text)
        written += len(text)
    chunks.append("\\end{document}\n")
    with open(out_name, "w") as f:
        f.write("".join(chunks))


if __name__ == "__main__":
    main()
