#!/usr/bin/env python3
"""Reads an XML-RPC methodCall document with Python's own parser and writes
{"method": ..., "params": [...]} as JSON, so tests can compare what a receiver sees."""
import json
import sys
import xmlrpc.client


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source, "rb") as document:
        params, method = xmlrpc.client.loads(document.read())
    with open(target, "w", encoding="utf-8") as out:
        json.dump({"method": method, "params": list(params)}, out, ensure_ascii=True)


if __name__ == "__main__":
    main()
