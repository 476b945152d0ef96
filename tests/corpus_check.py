#!/usr/bin/env python3
"""Converts the twelve real documents of the shared corpus in every mode and checks each
output as its reader would (../shared/corpus/check.py beside the project).

Usage: corpus_check.py PROGRAM MACRO_FILE CORPUS_DIR SCRIPTS_DIR

SCRIPTS_DIR holds fetch.sh and check.py. The documents are fetched into CORPUS_DIR the
first time (about 10 s). Fails when a document fails a check, unless that very failure is
listed below as known. Exits 77 (skipped) when QUILLON_CORPUS is 0 or SCRIPTS_DIR is missing.
"""
import os
import re
import subprocess
import sys

# Failures that are known, each with its reason; remove an entry once its document passes
# that check.
KNOWN_FAILURES = {
    "memoir-manual": {
        "text below 80%": "the class's own commands (\\cmd, \\meta, \\Lpack, ...), defined in "
                          "its own files, which keep their arguments out of the text",
    },
    "hevea-suite": {
        "text below 80%": "a test suite of TeX primitives (\\ifthenelse, \\csname, \\def) "
                          "that no macro file can teach",
    },
}

LINE = re.compile(r"^(\S+)\s+(.*?)\s*(text \d+%)?$")


def main():
    if os.environ.get("QUILLON_CORPUS", "1") == "0":
        print("QUILLON_CORPUS=0: corpus check skipped")
        return 77
    program, macros, corpus, scripts = (os.path.abspath(a) for a in sys.argv[1:5])
    if not os.path.exists(os.path.join(scripts, "check.py")):
        print("no corpus scripts in %s: corpus check skipped" % scripts)
        return 77
    if not os.path.exists(os.path.join(corpus, "INDEX.tsv")):
        if os.path.isdir(corpus) and os.listdir(corpus):
            print("%s holds an incomplete corpus; remove it to fetch again" % corpus)
            return 1
        fetch = subprocess.run(["bash", os.path.join(scripts, "fetch.sh"), corpus])
        if fetch.returncode != 0:
            return 1
    check = subprocess.run([sys.executable, os.path.join(scripts, "check.py"), program,
                            corpus, "--macros", macros], stdout=subprocess.PIPE, text=True)
    print(check.stdout, end="")
    documents = [l.split("\t")[0] for l in open(os.path.join(corpus, "INDEX.tsv"))][1:]
    seen, unexpected = set(), []
    for line in check.stdout.splitlines():
        m = LINE.match(line)
        if not m or m.group(1) not in documents:
            continue
        document, notes = m.group(1), m.group(2)
        seen.add(document)
        failures = set() if notes == "ok" else {n.strip() for n in notes.split(",")}
        known = KNOWN_FAILURES.get(document, {})
        unexpected += ["%s: %s" % (document, f) for f in sorted(failures - set(known))]
        for fixed in sorted(set(known) - failures):
            print("%s now passes \"%s\": remove it from KNOWN_FAILURES" % (document, fixed))
    unexpected += ["%s: no result" % d for d in documents if d not in seen]
    for known_document, known in KNOWN_FAILURES.items():
        for failure, reason in known.items():
            print("known: %s: %s (%s)" % (known_document, failure, reason))
    for u in unexpected:
        print("FAILED " + u)
    return 1 if unexpected else 0


if __name__ == "__main__":
    sys.exit(main())
