#!/usr/bin/python3
"""A stand-in default handler for web and mail addresses: appends each
address it is started with to the file named by its first argument, one
line each, and writes the environment it was started with, as JSON, beside
it (the same name with ".environment" added)."""

import json
import os
import sys


def main():
    record, *addresses = sys.argv[1:]
    with open(record + ".environment", "w", encoding="utf-8") as out:
        json.dump(dict(os.environ), out)
    with open(record, "a", encoding="utf-8") as out:
        for address in addresses:
            out.write(address + "\n")


if __name__ == "__main__":
    main()
