#!/usr/bin/env python3
"""One run of the posting spread over three application servers against the same run on one.

Starts three quenda-appserver instances on one PostgreSQL database (QUENDA_TEST_PG names the
cluster; a database of its own is created and dropped), seeds a demo month of --employees
employees, and times quenda-run with --threads worker threads against one instance and against
the list of three, alternating which goes first, after an untimed run on each, with the posting
undone (and the tables vacuumed) between runs. Writes
the raw figure for bench/ratio_table.py."""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time

PASSWORD = "clave-de-banco-9"


def conninfo(admin, database):
    parts = [p for p in admin.split() if not p.startswith("dbname=")]
    return " ".join(parts + ["dbname=" + database])


def psql(connection, sql):
    subprocess.run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", connection, "-c", sql], check=True,
                   stdout=subprocess.DEVNULL)


def scalar(connection, sql):
    out = subprocess.run(["psql", "-X", "-At", connection, "-c", sql], check=True, capture_output=True, text=True)
    return out.stdout.strip()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True, help="the release build folder")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--employees", type=int, default=5000)
    ap.add_argument("--threads", type=int, default=8)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()

    admin = os.environ["QUENDA_TEST_PG"]
    database = "quenda_bench_escala_{}".format(os.getpid())
    connection = conninfo(admin, database)
    appserver = os.path.join(args.bin, "server", "quenda-appserver")
    runner = os.path.join(args.bin, "apps", "quenda-run", "quenda-run")
    home = tempfile.mkdtemp(prefix="quenda-bench-scale.")
    env = dict(os.environ, QUENDA_PG=connection, QUENDA_PASSWORD=PASSWORD, HOME=home,
               XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"),
               QT_QPA_PLATFORM="offscreen")
    psql(admin, "DROP DATABASE IF EXISTS {}".format(database))
    psql(admin, "CREATE DATABASE {}".format(database))
    servers = []
    try:
        subprocess.run([appserver, "init", "--demo", "--demo-user", "DEMO", "--demo-employees", str(args.employees)],
                       input=PASSWORD + "\n", text=True, env=env, check=True, stdout=subprocess.DEVNULL)
        addresses = []
        for _ in range(3):
            p = subprocess.Popen([appserver, "serve", "--listen", "127.0.0.1:0"], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, text=True)
            servers.append(p)
            m = re.search(r"puerto (\d+)", p.stdout.readline())
            if not m:
                sys.exit("bench/scaleout: an instance did not start")
            addresses.append("127.0.0.1:" + m.group(1))
        records = int(scalar(connection, "SELECT COUNT(*) FROM NM_NCMOV WHERE COD_EMPR = 1"))

        def undo():
            psql(connection, "DELETE FROM CT_LOTED; DELETE FROM CT_LOTEC; UPDATE NM_NCMOV SET EST_MOVI = NULL "
                             "WHERE EST_MOVI = 'C'")
            # Every run starts from tables without the dead rows of the one before, and from fresh
            # statistics, whichever side it times; otherwise autovacuum picks the moment.
            psql(connection, "VACUUM ANALYZE CT_LOTED, CT_LOTEC, NM_NCMOV")
            psql(connection, "CHECKPOINT")

        def run(server_list):
            undo()
            started = time.perf_counter()
            r = subprocess.run([runner, "--server", server_list, "--user", "DEMO", "--threads", str(args.threads),
                                "--accounting-code", "1", "--process-id", "1", "--lot", "BANCO", "--json"],
                               env=env, capture_output=True, text=True)
            elapsed = time.perf_counter() - started
            outcome = json.loads(r.stdout or "{}")
            if r.returncode not in (0, 1) or not outcome.get("posted"):
                sys.exit("bench/scaleout: the run failed ({}): {}".format(r.returncode, r.stderr[-2000:]))
            lines = int(scalar(connection, "SELECT COUNT(*) FROM CT_LOTED"))
            return elapsed, outcome["posted"], lines

        # One untimed run on each side first: the freshly seeded tables and the servers' first
        # sessions would otherwise make whichever side goes first the slow one.
        run(addresses[0])
        run(",".join(addresses))
        one, three, checks = [], [], []
        for i in range(args.rounds):
            order = [("one", addresses[0]), ("three", ",".join(addresses))]
            if i % 2:
                order.reverse()
            for name, target in order:
                elapsed, posted, lines = run(target)
                (one if name == "one" else three).append(elapsed)
                checks.append(posted == lines)
                print("  {} instance(s): {:.2f} s, {} lines".format(1 if name == "one" else 3, elapsed, lines),
                      file=sys.stderr)
        figure = {"figure": "scale_out", "unit": "s", "measured": three, "baseline": one, "records": records,
                  "threads": args.threads, "check": all(checks)}
        with open(args.out, "w", encoding="utf-8") as f:
            json.dump({"figures": [figure]}, f, indent=2)
    finally:
        for p in servers:
            p.terminate()
        for p in servers:
            p.wait(timeout=30)
        psql(admin, "DROP DATABASE IF EXISTS {} WITH (FORCE)".format(database))


if __name__ == "__main__":
    main()
