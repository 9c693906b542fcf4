#!/usr/bin/env python3
"""Turns the raw results of bench/run into the ratio table (Markdown and JSON).

Every figure is the measured value divided by its baseline in the same run; the table gives the
median and the minimum of the rounds of each, the ratio of the medians and of the minimums, and
the aim."""
import argparse
import datetime
import glob
import json
import os
import statistics

AIMS = [
    # key, figure, baseline, aim (ratio must be <= aim)
    ("posting_sqlite_1", "Accept → outcome, 150,000 records, SQLite, 1 thread",
     "set-based INSERT … SELECT + marking UPDATE", 2.0),
    ("posting_pg_1", "same on PostgreSQL, 1 thread", "set-based on PostgreSQL", 2.0),
    ("posting_pg_N", "same on PostgreSQL, N threads", "set-based on PostgreSQL, one statement", 1.0),
    ("preview", "preview: the screen's record query of 160,000 records, to the grid, SQLite",
     "sqlite3 SELECT of the same rows to a file", 3.0),
    ("preview_pg", "same on PostgreSQL", "psql SELECT of the same rows to a file", 3.0),
    ("decode", "packet decode 150,000 × 40, all threads", "bare pugixml parse, same bytes", 1.5),
    ("decode_2", "same, 2 threads (QUENDA_DECODE_THREADS=2: a 2-core machine)", "bare pugixml parse, same bytes", 1.5),
    ("decode_1", "same, 1 thread", "bare pugixml parse, same bytes", 1.5),
    ("client_memory", "client peak memory, {records} records previewed (the record query to the grid, no posting)",
     "packet size", 3.0),
    ("client_memory_posted", "client peak memory, {records} records previewed and posted (the record query, then "
     "Accept: the process client's copy and {threads} worker threads over loopback)", "packet size", 3.0),
    ("ping_inprocess", "\"&Ping\" through the client, in process", "bare gRPC unary call", 1.3),
    ("ping_tcp", "\"&Ping\" through the client, loopback", "bare gRPC unary call", 1.3),
    ("wait_cpu", "client CPU while waiting on a 30 s call: the form, in process", "wall time", 0.01),
    ("wait_cpu_run", "same, the quenda-run program", "wall time", 0.01),
    ("range_cutting", "range cutting, 20 ranges over 1,000,000 records", "the literal sibling walk", 1e-4),
    ("scale_out", "Accept → outcome on PostgreSQL, N threads spread over three server instances",
     "the same run on one instance", 1.0),
]


def load(path):
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def figure(measured, baseline, unit, note=""):
    m_med, b_med = statistics.median(measured), statistics.median(baseline)
    m_min, b_min = min(measured), min(baseline)
    return {
        "unit": unit,
        "rounds": len(measured),
        "measured_rounds": measured,
        "baseline_rounds": baseline,
        "measured_median": m_med,
        "measured_min": m_min,
        "baseline_median": b_med,
        "baseline_min": b_min,
        "ratio_median": m_med / b_med if b_med else None,
        "ratio_min": m_min / b_min if b_min else None,
        "note": note,
    }


def posting_figures(raw):
    data = load(os.path.join(raw, "posting.json")) or {"figures": []}
    out = {}
    for f in data["figures"]:
        key = f["figure"]
        if key.startswith("posting_pg_") and key != "posting_pg_1":
            threads = key.rsplit("_", 1)[1]
            key = "posting_pg_N"
        else:
            threads = None
        p = f["posting"]
        note = "{} records in the run, {} lines posted; same lot as the set-based copy: {}".format(
            f["records"], p["lines"], "yes" if f["check"] else "NO")
        out[key] = figure(f["measured"], f["baseline"], "s", note)
        out[key]["check"] = f["check"]
        if threads:
            out[key]["threads"] = int(threads)
    return out


def figure_files(raw):
    out = {}
    for name in ("preview.json", "preview_pg.json", "ranges.json", "scaleout.json", "waitcpu.json"):
        data = load(os.path.join(raw, name)) or {"figures": []}
        for f in data["figures"]:
            if f["unit"] == "MB":
                f["measured"] = [v / 1e6 for v in f["measured"]]
                f["baseline"] = [v / 1e6 for v in f["baseline"]]
                if f["figure"].startswith("client_memory_posted"):
                    note = ("growth of the client's peak resident size (a child process, the plug-in's modules "
                            "logged in) over the form's record query and Accept against the server over loopback; "
                            "{} records posted").format(f["posted"])
                else:
                    note = "growth of the client's peak resident size while it opens the preview over loopback"
            elif f["figure"] == "scale_out":
                note = "{} records of company 1, {} threads, quenda-run end to end; every run posted them all: {}".format(
                    f["records"], f["threads"], "yes" if f["check"] else "NO")
            elif f["figure"] in ("wait_cpu", "wait_cpu_run"):
                note = "CPU of every thread of the client's process over a {} s server wait; {:.1f} wake-ups/s".format(
                    f["seconds"], statistics.median(f["wakeups_per_second"]))
                if "elapsed_label" in f:
                    note += "; the progress shows \"{}\", \"{}\" at its end".format(f["elapsed_label"], f["items_label"])
            elif f["figure"] == "range_cutting":
                note = "{} records, 30 per key; same ranges: {}".format(f["records"], "yes" if f["check"] else "NO")
            else:
                note = "{} records; the database's own client writes them to a file".format(f["records"])
            out[f["figure"]] = figure(f["measured"], f["baseline"], f["unit"], note)
            if "records" in f:
                out[f["figure"]]["records"] = f["records"]
            if "threads" in f:
                out[f["figure"]]["threads"] = f["threads"]
    return out


def benchmark_runs(path):
    data = load(path)
    if not data:
        return {}
    runs = {}
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        runs.setdefault(b["run_name"], []).append(b)
    return runs


def ping_figures(raw):
    """"&Ping" through the client against the bare call, from quenda_ping_ratio's alternating blocks;
    the server's raw stub and the CPU time per round trip go into the note."""
    data = load(os.path.join(raw, "ping.json")) or {"figures": []}
    byKey = {f["figure"]: f for f in data["figures"]}
    out = {}
    for key in ("ping_inprocess", "ping_tcp"):
        f = byKey.get(key)
        if not f:
            continue
        note = "per round trip through the client (generic remote function client on its connection), " \
               "{} calls a side per round in alternating blocks; CPU of the process per round trip {:.1f} / {:.1f} µs".format(
                   f["calls"], statistics.median(f["cpu_measured"]), statistics.median(f["cpu_baseline"]))
        server = byKey.get(key + "_server")
        if server:
            note += "; the server's raw stub alone {:.1f} µs ({:.2f}×)".format(
                statistics.median(server["measured"]),
                statistics.median(server["measured"]) / statistics.median(server["baseline"]))
        out[key] = figure(f["measured"], f["baseline"], f["unit"], note)
    return out


def decode_figures(raw):
    """The decode against the bare parse with the decode's threads capped at 1, 2 and not at all
    (the machine's processors, at most twelve), from the rounds spread over the run (one file
    each)."""
    runs = {}
    for path in sorted(glob.glob(os.path.join(raw, "decode*.json"))):
        for name, r in benchmark_runs(path).items():
            runs.setdefault(name, []).extend(r)
    out = {}
    for key, threads in (("decode", 0), ("decode_2", 2), ("decode_1", 1)):
        r = runs.get("BM_DecodeVsBareParse/threads:{}/iterations:5".format(threads))
        if not r:
            continue
        out[key] = figure([x["decode_ms"] for x in r], [x["bare_parse_ms"] for x in r], "ms",
                          "{:.0f} MB packet; each iteration parses bare, then decodes".format(r[0]["xml_MB"]))
    return out


def fmt(v, unit):
    if v is None:
        return "–"
    if unit == "s":
        return "{:.2f} s".format(v) if v >= 0.01 else "{:.1f} µs".format(v * 1e6)
    if unit == "ms":
        return "{:.0f} ms".format(v)
    return "{:.1f} {}".format(v, unit)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--raw", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--cores", type=int, required=True)
    ap.add_argument("--rounds", type=int, required=True)
    args = ap.parse_args()

    measured = {}
    measured.update(posting_figures(args.raw))
    measured.update(figure_files(args.raw))
    measured.update(ping_figures(args.raw))
    measured.update(decode_figures(args.raw))

    rows = []
    for key, name, baseline, aim in AIMS:
        f = measured.get(key)
        if key in ("posting_pg_N", "scale_out") and f:
            name = name.replace("N threads", "{} threads".format(f["threads"]))
        if key.startswith("client_memory"):
            name = name.format(records="{:,}".format(f["records"]) if f else "N", threads=f.get("threads", "N") if f else "N")
        row = {"key": key, "figure": name, "baseline": baseline, "aim": aim}
        if f:
            row.update(f)
            row["meets_aim"] = f["ratio_median"] is not None and f["ratio_median"] <= aim
        else:
            row["note"] = "not measured by bench/run"
        rows.append(row)

    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    result = {"when": stamp, "cores": args.cores, "rounds": args.rounds, "figures": rows}
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "ratios.json"), "w", encoding="utf-8") as f:
        json.dump(result, f, indent=2, ensure_ascii=False)

    lines = ["# Ratio table", "",
             "{}, {} cores, {} rounds per figure (median / minimum).".format(stamp, args.cores, args.rounds), "",
             "| figure | measured | baseline | ratio (median) | ratio (min) | aim | met | note |",
             "|---|---|---|---|---|---|---|---|"]
    for r in rows:
        if "ratio_median" in r:
            unit = r["unit"]
            lines.append("| {} | {} / {} | {}: {} / {} | {:.3g} | {:.3g} | ≤ {:g} | {} | {} |".format(
                r["figure"], fmt(r["measured_median"], unit), fmt(r["measured_min"], unit), r["baseline"],
                fmt(r["baseline_median"], unit), fmt(r["baseline_min"], unit), r["ratio_median"], r["ratio_min"],
                r["aim"], "yes" if r["meets_aim"] else "no", r["note"]))
        else:
            lines.append("| {} | – | {} | – | – | ≤ {:g} | – | {} |".format(r["figure"], r["baseline"], r["aim"], r["note"]))
    text = "\n".join(lines) + "\n"
    with open(os.path.join(args.out, "ratios.md"), "w", encoding="utf-8") as f:
        f.write(text)
    print(text, end="")


if __name__ == "__main__":
    main()
