"""Runs the capture benchmarks and prints wall time and peak resident memory of each."""
import argparse
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time


def measure(argv, env=None, stdout=subprocess.DEVNULL):
    """Wall seconds, peak RSS in MiB of one child process.

    GNU time reads the peak: a child started from this process would inherit its peak RSS
    across exec (vfork), which would report Python's memory instead of the child's."""
    start = time.perf_counter()
    child = subprocess.run(["/usr/bin/time", "-f", "QBTIME %M"] + argv, env=env, stdout=stdout,
                           stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    err = child.stderr.decode(errors="replace")
    if child.returncode != 0:
        sys.exit(f"{' '.join(argv)} failed ({child.returncode}): {err}")
    peak_kib = int(err.strip().splitlines()[-1].split()[1])
    return elapsed, peak_kib / 1024.0


def env_for(library):
    env = dict(os.environ)
    env["QUILLABRENTA_LIBRARY"] = library
    return env


def env_home(home):
    """Every library found in `home`, as a listener's machine has them."""
    env = dict(os.environ)
    for name in ("QUILLABRENTA_LIBRARY", "XDG_DATA_HOME", "XDG_CONFIG_HOME"):
        env.pop(name, None)
    env["HOME"] = home
    return env


def row(name, seconds, rss=None, note=""):
    rss_text = f"{rss:8.1f} MiB" if rss is not None else " " * 12
    print(f"  {name:<52} {seconds * 1000:9.0f} ms {rss_text}  {note}")


# Where each library file keeps a play count.
COUNT_PATTERNS = {"plist": rb"(<key>Play Count</key><integer>)(\d+)(</integer>)",
                  "rhythmdb": rb"(<play-count>)(\d+)(</play-count>)"}


# How each player's database records one more play.
PLAY_UPDATES = {
    "strawberry": "UPDATE songs SET playcount = playcount + 1, lastplayed = 1733800000 "
                  "WHERE playcount > 0 AND ROWID % {every} = 0",
    "clementine": "UPDATE songs SET playcount = playcount + 1, lastplayed = 1733800000 "
                  "WHERE playcount > 0 AND ROWID % {every} = 0",
    "elisa": "UPDATE TracksData SET PlayCounter = PlayCounter + 1, LastPlayDate = 1733800000000 "
             "WHERE PlayCounter > 0 AND ROWID % {every} = 0",
    "lollypop": "UPDATE tracks SET popularity = popularity + 1, ltime = 1733800000 "
                "WHERE popularity > 0 AND storage_type & 2 AND ROWID % {every} = 0",
}


def raise_play_counts(kind, source, target, every):
    """Copies a library, raising the play count of every `every`-th counted track by one."""
    if kind in PLAY_UPDATES:
        shutil.copyfile(source, target)
        db = sqlite3.connect(target)
        db.execute(PLAY_UPDATES[kind].format(every=every))
        db.commit()
        db.close()
        return
    pattern = re.compile(COUNT_PATTERNS[kind])
    counter = [0]

    def bump(match):
        counter[0] += 1
        if counter[0] % every:
            return match.group(0)
        return match.group(1) + str(int(match.group(2)) + 1).encode() + match.group(3)

    with open(source, "rb") as f:
        data = f.read()
    with open(target, "wb") as f:
        f.write(pattern.sub(bump, data))


def journal(path, sessions, now):
    records = []
    for i in range(sessions):
        records.append({"sessionID": f"session-{i}", "artist": f"Stream Artist {i % 50}",
                        "track": f"Stream Track {i}", "album": "", "durationMS": 200000,
                        "libraryPersistentID": "", "firstObservedAt": now - 4000 + i,
                        "lastObservedAt": now - 3800 + i, "playingMS": 190000, "pausedMS": 0,
                        "wallObservedMS": 200000, "unobservedMS": 0,
                        "finaliseReason": "track_changed", "boundaryObserved": True})
    with open(path, "w") as f:
        json.dump({"schemaVersion": 1, "sessions": records, "recentLibraryMoves": [],
                   "dispositions": {}}, f, separators=(",", ":"), sort_keys=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build-bench")
    parser.add_argument("--songs", type=int, default=100000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--keep", help="directory for the generated data (kept between runs)")
    args = parser.parse_args()
    exe = os.path.join(args.build, "quillabrenta")
    work = args.keep or tempfile.mkdtemp(prefix="qb-bench-")
    os.makedirs(work, exist_ok=True)
    xml = os.path.join(work, "Library.xml")
    fixture = os.path.join(work, "library.json")
    if not (os.path.exists(xml) and os.path.exists(fixture)):
        subprocess.run([sys.executable, "bench/generate_library.py", "--songs", str(args.songs),
                        "--xml", xml, "--json", fixture], check=True)
    # The players' libraries of the same songs: (row name, file, kind for raise_play_counts).
    players = [("Rhythmbox rhythmdb.xml", os.path.join(work, "rhythmdb.xml"), "rhythmdb"),
               ("Strawberry strawberry.db", os.path.join(work, "strawberry.db"), "strawberry"),
               ("Clementine clementine.db", os.path.join(work, "clementine.db"), "clementine"),
               ("Elisa elisaDatabase.db", os.path.join(work, "elisaDatabase.db"), "elisa"),
               ("Lollypop lollypop.db", os.path.join(work, "lollypop.db"), "lollypop")]
    missing = [arg for _, library, kind in players if not os.path.exists(library)
               for arg in ("--" + kind, library)]
    if missing:
        subprocess.run([sys.executable, "bench/generate_player_libraries.py", "--songs",
                        str(args.songs)] + missing, check=True)
    size = os.path.getsize(xml) / 1e6
    print(f"Library: {args.songs} songs, Library.xml {size:.0f} MB, JSON fixture "
          f"{os.path.getsize(fixture) / 1e6:.0f} MB, " +
          ", ".join(f"{os.path.basename(library)} {os.path.getsize(library) / 1e6:.0f} MB"
                    for _, library, _ in players))

    print("\nLibrary scan")
    # The dump and the floor run in alternation, and each is taken at its best: on a shared
    # machine the speed drifts by a third within minutes, and the best of several runs is the
    # figure least disturbed by it.
    floor_exe = os.path.join(args.build, "bench", "expat_floor")
    dumps, floors = [], []
    for _ in range(args.rounds):
        dumps.append(measure([exe, "--scan-library-json"], env_for(xml)))
        floors.append(measure([floor_exe, xml]))
    dump_xml, rss = min(dumps)
    floor, floor_rss = min(floors)
    ratio = dump_xml / floor
    middle = args.rounds // 2
    median_dump = sorted(d for d, _ in dumps)[middle]
    median_floor = sorted(f for f, _ in floors)[middle]
    spread = (f"best of {args.rounds}; medians {median_dump * 1000:.0f} ms against "
              f"{median_floor * 1000:.0f} ms")
    row("--scan-library-json on Library.xml", dump_xml, max(r for _, r in dumps), spread)
    row("bare expat pass (the parse floor)", floor, floor_rss)
    t, rss = measure([exe, "--scan-library-json"], env_for(fixture))
    row("--scan-library-json on the JSON fixture", t, rss)
    # Taken at its best too, over fewer rounds: each takes several seconds.
    plist, rss = min(measure([sys.executable, "-c",
                              "import plistlib,sys; plistlib.load(open(sys.argv[1],'rb'))", xml])
                     for _ in range(2))
    row("python plistlib.load", plist, rss)
    print(f"  dump / expat floor = {ratio:.2f}x (target <= 1.5x); "
          f"plistlib / dump = {plist / dump_xml:.1f}x (target >= 8x)")

    print("\nReconcile and baseline store (in process)")
    subprocess.run([os.path.join(args.build, "bench", "reconcile_bench")], check=True)

    print("\nWhat a program on the session bus can send (target: read within 100 ms)")
    subprocess.run([os.path.join(args.build, "bench", "mpris_flood_bench")], check=True)

    print("\nState files: production decoders against simdjson On-Demand (best of 5 in process)")
    states = os.path.join(work, "state-files")
    os.makedirs(states, exist_ok=True)
    state_bench = os.path.join(args.build, "bench", "state_json_bench")
    subprocess.run([state_bench, "generate", states], check=True)
    for name, what in (("ratings-sync.json", "ratings file, 400 pages, 100k remembered"),
                       ("capture-baseline.json", "baseline, 100k entries")):
        path = os.path.join(states, name)
        mb = os.path.getsize(path) / 1e6
        subprocess.run([state_bench, "verify", path], check=True)
        for parser in ("production", "simdjson"):
            out = subprocess.run(["/usr/bin/time", "-f", "QBTIME %M", state_bench, parser, path],
                                 check=True, capture_output=True, text=True)
            rss = int(out.stderr.strip().splitlines()[-1].split()[1]) / 1024.0
            row(f"{what} ({mb:.0f} MB), {parser}", float(out.stdout) / 1000, rss)

    print("\nCapture worker passes on Library.xml")
    raised = os.path.join(work, "Library-raised.xml")
    xml_steady = capture_passes(exe, os.path.join(work, "state"), xml, raised, "plist",
                                args.rounds)

    print("\nPlayer libraries (the same songs)")
    figures = [("Library.xml export", dump_xml, xml_steady)]
    for name, library, kind in players:
        print(f"  {name}")
        dump, rss = min(measure([exe, "--scan-library-json"], env_for(library))
                        for _ in range(args.rounds))
        row("--scan-library-json", dump, rss, f"best of {args.rounds}")
        base, extension = os.path.splitext(library)
        raised = base + "-raised" + extension
        steady = capture_passes(exe, base + "-state", library, raised, kind, args.rounds)
        figures.append((name, dump, steady))
    print("\n  library                      dump ms  steady ms   against Library.xml")
    for name, dump, steady in figures:
        print(f"  {name:<26} {dump * 1000:8.0f} {steady * 1000:10.0f}   "
              f"{dump / dump_xml:.2f}x, {steady / xml_steady:.2f}x")

    union(exe, work, args.songs // 2, args.rounds)


def union(exe, work, songs, rounds):
    """Rhythmbox and Strawberry with `songs` songs each in one home: the pass over both against
    the sum of the passes over each alone (target: no more than the sum)."""
    print(f"\nEvery library at once: Rhythmbox and Strawberry, {songs} songs each")
    home = os.path.join(work, "union-home")
    rhythmdb = os.path.join(home, ".local/share/rhythmbox/rhythmdb.xml")
    strawberry = os.path.join(home, ".local/share/strawberry/strawberry/strawberry.db")
    if not (os.path.exists(rhythmdb) and os.path.exists(strawberry)):
        for path in (rhythmdb, strawberry):
            os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run([sys.executable, "bench/generate_player_libraries.py", "--songs",
                        str(songs), "--rhythmdb", rhythmdb, "--strawberry", strawberry],
                       check=True)
    configurations = (("Rhythmbox alone", env_for(rhythmdb)),
                      ("Strawberry alone", env_for(strawberry)),
                      ("both, found in HOME", env_home(home)))
    # The three alternate round by round, as the dump and the floor above: the machine's speed
    # drifts, and alternation lets each see the same drift.
    dumps = {name: [] for name, _ in configurations}
    passes = {name: [] for name, _ in configurations}
    states = {}
    for name, env in configurations:
        states[name] = os.path.join(work, "union-state-" + name.split()[0])
        subprocess.run(["rm", "-rf", states[name]], check=True)
        measure([exe, "--run-capture-worker", "--state-directory", states[name], "--trigger",
                 "bench_baseline"], env)
    for _ in range(2 * rounds):
        for name, env in configurations:
            dumps[name].append(measure([exe, "--scan-library-json"], env))
            passes[name].append(measure([exe, "--run-capture-worker", "--state-directory",
                                         states[name], "--trigger", "bench_steady"], env))
    figures = {}
    for name, _ in configurations:
        dump, rss = min(dumps[name])
        steady, steady_rss = min(passes[name])
        row(f"--scan-library-json, {name}", dump, rss, f"best of {2 * rounds}")
        row(f"pass with nothing new, {name}", steady, steady_rss, f"best of {2 * rounds}")
        figures[name] = (dump, steady, rss, steady_rss)
    alone = [figures["Rhythmbox alone"], figures["Strawberry alone"]]
    both = figures["both, found in HOME"]
    print(f"  both / sum of each alone: dump {both[0] / (alone[0][0] + alone[1][0]):.2f}x, "
          f"pass {both[1] / (alone[0][1] + alone[1][1]):.2f}x (target <= 1x); "
          f"peak memory {both[3]:.0f} MiB against {max(alone[0][3], alone[1][3]):.0f} MiB "
          f"for the larger alone")


def capture_passes(exe, state, library, raised, kind, rounds):
    """A baseline pass, then the steady pass on a copy with 1% of the counts raised; prints
    both and returns the steady pass's best time."""
    subprocess.run(["rm", "-rf", state], check=True)
    os.makedirs(state)
    with open(os.path.join(state, "ratings-sync.json"), "w") as f:
        f.write('{"baselineSnapshotID":"","favourites":0,"lastError":"","pending":[],'
                '"schemaVersion":1,"serverBaselineSnapshotID":"","userRated":0}')
    worker = [exe, "--run-capture-worker", "--state-directory", state, "--trigger"]
    t, rss = measure(worker + ["bench_baseline"], env_for(library))
    ratings = json.load(open(os.path.join(state, "ratings-sync.json")))
    row("first (baseline) pass, ratings file present", t, rss,
        f"{len(ratings['pending'])} ratings pages queued")

    # Steady state: the service has taken the baseline pages, as the controller's drain leaves it.
    ratings_file = os.path.join(state, "ratings-sync.json")
    ratings["pending"] = []
    ratings["serverBaselineSnapshotID"] = ratings["baselineSnapshotID"]
    with open(ratings_file, "w") as f:
        json.dump(ratings, f, separators=(",", ":"), sort_keys=True)
    del ratings

    # In a child, so this process stays small: a forked child's peak RSS starts at the parent's.
    subprocess.run([sys.executable, __file__, "--raise", kind, library, raised], check=True)
    journal(os.path.join(state, "nonlibrary-player-sessions.json"), 500, int(time.time()))
    # Each round starts from the same state, and pass and dump alternate as above.
    before = state + "-before-steady"
    subprocess.run(["rm", "-rf", before], check=True)
    shutil.copytree(state, before)
    passes, dumps = [], []
    for _ in range(max(1, rounds // 2 + 1)):
        shutil.rmtree(state)
        shutil.copytree(before, state)
        passes.append(measure(worker + ["bench_steady"], env_for(raised)))
        dumps.append(measure([exe, "--scan-library-json"], env_for(raised)))
    steady, rss = min(passes)
    runtime = json.load(open(os.path.join(state, "capture-runtime.json")))
    plays = runtime["diagnostics"]["emittedCompletions"]
    row("steady pass: 1% raised, 500 sessions, 100k baselines, pages sent", steady,
        max(r for _, r in passes), f"{plays} plays, {len(runtime['pending'])} payloads queued")
    dump_raised, rss = min(dumps)
    row("--scan-library-json on the same file", dump_raised, rss)
    print(f"  steady pass / dump = {steady / dump_raised:.2f}x, best of {len(passes)} each "
          f"(target <= 2x, < 300 MiB)")
    return steady


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--raise":
        raise_play_counts(sys.argv[2], sys.argv[3], sys.argv[4], 100)
    else:
        main()
