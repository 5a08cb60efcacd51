#!/usr/bin/env python3
"""Fills a report store with made-up processed reports for the console's benchmark.

The default is 100,000 reports in 2,000 groups over 60 days: group sizes skewed (a few groups
hold most reports, as crashes do), several products and lk values, a few threads, frames,
modules and files each, some reports rejected and some failed (those belong to no group).
The same seed gives the same rows.

SQLite:
    bench/console_data.py --server build/bin/ostrel-report-server --sqlite-state DIR
  The server makes the schema (it runs `prune` once on DIR with a settings file of its own);
  the rows then go into DIR/reports.sqlite in one transaction.

PostgreSQL:
    bench/console_data.py --postgres-copy DIR
    ostrel-report-server -c pg.conf migrate        # the schema, made by the server
    (cd DIR && psql "$DATABASE_URL" -v ON_ERROR_STOP=1 -f load.sql)
  The rows are written as COPY text (one file per table) with a load.sql that copies them in,
  moves the id sequence past them and fills the group summaries. Both sinks get the very same rows.
"""

import argparse
import hashlib
import os
import random
import sqlite3
import subprocess
import sys
import tempfile
import time

DAY = 86400
PRODUCTS = [("OSTREL", 70), ("OSTREL-Server", 20), ("OSTREL-Agent", 10)]
LKS = [("OSTREL-LINUX", 60), ("OSTREL-LINUX-EVAL", 20), ("OSTREL-LINUX-OEM", 15), ("LK-2026", 5)]
MODULES = ["faultpost", "libostrel_report.so", "libc.so.6", "libssl.so.3", "libQt6Core.so.6",
           "libz.so.1", "libstdc++.so.6", "ld-linux-x86-64.so.2"]
FUNCTIONS = ["parse", "write_block", "deflate", "on_timer", "dispatch", "read_key", "compose",
             "flush", "memcpy", "strlen", "operator new", "verify", "run", "main", "start_thread"]

# Column lists: the same order for both sinks.
COLUMNS = {
    "reports": ["id", "sha256", "size", "sender", "received_at", "arrivals", "state", "outcome",
                "reason", "unique_name", "lk", "product", "signal", "signal_code",
                "fault_address", "signature", "top_frames", "processed_at",
                "processing_seconds", "pruned"],
    "report_files": ["report_id", "position", "name", "size", "digest"],
    "report_frames": ["report_id", "thread_position", "thread_id", "crashing", "position",
                      "module", "offset", "function", "source_file", "source_line"],
    "report_modules": ["report_id", "position", "path", "build_id", "symbols_found"],
}


def weighted(rng, choices):
    return rng.choices([c for c, _ in choices], weights=[w for _, w in choices])[0]


def make_groups(rng, count, days, now, young_head):
    """Each group: its crashing frames, signature, the day it was first seen, its weight."""
    groups = []
    for g in range(count):
        frames = [(rng.choice(MODULES), rng.randrange(0x1000, 0x200000), rng.choice(FUNCTIONS))
                  for _ in range(4)]
        text = "\n".join(f"{f} ({m}+{o:#x})" for m, o, f in frames)
        signature = hashlib.sha256(f"group {g}\n{text}".encode()).hexdigest()
        # Most groups are old; some of the smaller ones appear in the last days (the console
        # marks them new). --young-head makes the biggest group one of them: the worst case
        # for a 24-hour window, whose part days are counted report by report.
        young = (g == 0) if young_head else (g >= 100 and rng.random() < 0.1)
        born = now - rng.randrange(1, 3 * DAY) if young else now - rng.randrange(1, days * DAY)
        groups.append({"frames": frames, "signature": signature, "top": text, "born": born,
                       "weight": 1.0 / (g + 1) ** 1.1})
    return groups


def rows(args):
    """Yields (table, row) for every row, reports before their details."""
    rng = random.Random(args.seed)
    now = args.now
    groups = make_groups(rng, args.groups, args.days, now, args.young_head)
    weights = [g["weight"] for g in groups]
    # Every group gets at least one report, the rest follow the skewed weights.
    verified_total = int(args.reports * (1 - args.rejected - args.failed))
    members = list(range(len(groups))) + rng.choices(range(len(groups)), weights=weights,
                                                       k=verified_total - len(groups))
    outcomes = ["verified"] * len(members)
    outcomes += ["rejected"] * int(args.reports * args.rejected)
    outcomes += ["failed"] * (args.reports - len(outcomes))
    members += [None] * (len(outcomes) - len(members))
    order = list(range(len(outcomes)))
    rng.shuffle(order)
    for report_id, index in enumerate(order, start=1):
        outcome, member = outcomes[index], members[index]
        group = groups[member] if member is not None else None
        start = group["born"] if group else now - args.days * DAY
        received = rng.randrange(start, now)
        verified = outcome == "verified"
        reason = {"verified": "", "rejected": "the signature does not match",
                  "failed": "the dump cannot be read"}[outcome]
        yield "reports", (
            report_id, hashlib.sha256(f"report {report_id}".encode()).hexdigest(),
            rng.randrange(20_000, 2_000_000), f"10.0.{rng.randrange(256)}.{rng.randrange(256)}",
            received, 1 if rng.random() < 0.95 else rng.randrange(2, 5), "done", outcome, reason,
            f"{rng.getrandbits(64):016x}", weighted(rng, LKS), weighted(rng, PRODUCTS),
            11 if verified else 0, 1 if verified else 0, rng.getrandbits(47) if verified else 0,
            group["signature"] if verified else "", group["top"] if verified else "",
            received + rng.randrange(1, 60), rng.random() * 2, 0)
        for position in range(2):
            yield "report_files", (report_id, position, f"crash-{position}.dmp" if position == 0 else "catalog.xml",
                                   rng.randrange(1000, 1_000_000),
                                   hashlib.sha256(f"{report_id}/{position}".encode()).hexdigest())
        if not verified:
            continue
        for thread in range(args.threads):
            crashing = thread == 0
            for position in range(4):
                module, offset, function = (group["frames"][position] if crashing else
                                            (rng.choice(MODULES), rng.randrange(0x1000, 0x200000),
                                             rng.choice(FUNCTIONS)))
                yield "report_frames", (report_id, thread, 1000 + thread, 1 if crashing else 0,
                                        position, module, offset, function,
                                        f"src/{function.replace(' ', '_')}.c" if crashing else "",
                                        rng.randrange(1, 900) if crashing else 0)
        for position, module in enumerate(MODULES[:3]):
            yield "report_modules", (report_id, position, f"/usr/lib/{module}",
                                     hashlib.sha1(module.encode()).hexdigest(),
                                     1 if position != 2 else 0)


# The group summaries the server keeps as it records outcomes, made here in one go from the
# rows written directly; the same statements the server runs when it upgrades an older store
# (they read the same in SQLite and PostgreSQL).
SUMMARIES = """
INSERT INTO crash_groups(signature, reports, first_seen, last_seen)
  SELECT signature, count(*), min(received_at), max(received_at) FROM reports
  WHERE outcome = 'verified' GROUP BY signature;
INSERT INTO group_days(signature, day, reports)
  SELECT signature, received_at / 86400, count(*) FROM reports
  WHERE outcome = 'verified' GROUP BY signature, received_at / 86400;
INSERT INTO group_values(signature, product, lk, reports)
  SELECT signature, product, lk, count(*) FROM reports
  WHERE outcome = 'verified' GROUP BY signature, product, lk;
"""


def make_sqlite_schema(server, state_dir):
    """Lets the server make its own schema: one home for it, in the server's code."""
    os.makedirs(state_dir, mode=0o700, exist_ok=True)
    with tempfile.NamedTemporaryFile("w", suffix=".conf", delete=False) as conf:
        conf.write("[server]\ntls_certificate = c\ntls_key = k\nserver_key = s\n"
                   f"product_key = p\nstate_dir = {os.path.abspath(state_dir)}\n")
    try:
        subprocess.run([server, "-c", conf.name, "prune"], check=True, stdout=subprocess.DEVNULL)
    finally:
        os.unlink(conf.name)
    return os.path.join(state_dir, "reports.sqlite")


def fill_sqlite(args):
    path = make_sqlite_schema(args.server, args.sqlite_state)
    db = sqlite3.connect(path)
    if db.execute("SELECT count(*) FROM reports").fetchone()[0]:
        sys.exit(f"{path} already holds reports: give an empty state folder")
    statements = {t: f"INSERT INTO {t}({', '.join(c)}) VALUES ({', '.join('?' * len(c))})"
                  for t, c in COLUMNS.items()}
    batch = {t: [] for t in COLUMNS}
    with db:
        for table, row in rows(args):
            batch[table].append(row)
            if len(batch[table]) >= 10_000:
                db.executemany(statements[table], batch[table])
                batch[table].clear()
        for table, pending in batch.items():
            db.executemany(statements[table], pending)
        db.executescript("SAVEPOINT summaries;" + SUMMARIES + "RELEASE summaries;")
    db.execute("ANALYZE")
    db.close()


def copy_text(value):
    text = str(value)
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def write_postgres_copy(args):
    os.makedirs(args.postgres_copy, exist_ok=True)
    files = {t: open(os.path.join(args.postgres_copy, f"{t}.copy"), "w", encoding="utf-8")
             for t in COLUMNS}
    try:
        for table, row in rows(args):
            files[table].write("\t".join(copy_text(v) for v in row) + "\n")
    finally:
        for f in files.values():
            f.close()
    with open(os.path.join(args.postgres_copy, "load.sql"), "w", encoding="utf-8") as load:
        load.write("BEGIN;\n")
        for table, columns in COLUMNS.items():
            column_list = ", ".join('"offset"' if c == "offset" else c for c in columns)
            load.write(f"\\copy {table}({column_list}) FROM '{table}.copy'\n")
        load.write("SELECT setval(pg_get_serial_sequence('reports', 'id'), "
                   "(SELECT max(id) FROM reports));\n")
        load.write(SUMMARIES)
        load.write("ANALYZE;\nCOMMIT;\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sink = parser.add_mutually_exclusive_group(required=True)
    sink.add_argument("--sqlite-state", metavar="DIR", help="a new state folder to fill")
    sink.add_argument("--postgres-copy", metavar="DIR", help="write COPY files and load.sql here")
    parser.add_argument("--server", help="ostrel-report-server (makes the SQLite schema)")
    parser.add_argument("--reports", type=int, default=100_000)
    parser.add_argument("--groups", type=int, default=2_000)
    parser.add_argument("--days", type=int, default=60)
    parser.add_argument("--threads", type=int, default=3, help="threads per verified report")
    parser.add_argument("--rejected", type=float, default=0.03, help="share of rejected reports")
    parser.add_argument("--failed", type=float, default=0.02, help="share of failed reports")
    parser.add_argument("--now", type=int, default=int(time.time()),
                        help="the newest time (seconds since the epoch); default now")
    parser.add_argument("--seed", type=int, default=24)
    parser.add_argument("--young-head", action="store_true",
                        help="the biggest group starts in the last three days")
    args = parser.parse_args()
    if args.groups > args.reports * (1 - args.rejected - args.failed):
        parser.error("more groups than verified reports")
    if args.sqlite_state:
        if not args.server:
            parser.error("--sqlite-state needs --server")
        fill_sqlite(args)
    else:
        write_postgres_copy(args)


if __name__ == "__main__":
    main()
