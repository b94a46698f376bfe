#!/usr/bin/env python3
"""Fetches a whole folder on Linux, against the stand-in's attributes, with the
README's recipe and with the earlier one, side by side in one run.

    python3 bench/folder.py [path/to/orvane] [--files N] [--delay D] [--at-once K]
                            [--current-files M] [--wait-parallelism P ...] [--skip-earlier]

A simulated sync service brings each requested file in D seconds after it
starts on it, at most K files at once, in the order the requests came: the
platform's own limit. Its floor for N files is ceil(N / K) * D. Printed:
  - N evicted files in nested folders (default 200, D = 0.5 s, K = 8): the
    wall time of the earlier recipe (one pass, a wait for each file, four at
    a time) and of the README's (every file not yet current asked for first,
    then a wait for each of those), and when the sync service finished each;
  - M files that are already current (default 1000): the cost of the two
    passes where nothing needs fetching, against the one pass of before;
  - with --wait-parallelism, the README's recipe again with each of those
    numbers in place of its waits' -P, to choose it by measurement.
Every run must end with status 0 and every file current. Needs a file system
with user extended attributes (the working directory's is used) and inotify.
"""
import argparse
import ctypes
import math
import os
import re
import select
import struct
import subprocess
import sys
import tempfile
import threading
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MANAGED = "user.orvane.ubiquitous"
STATUS = "user.orvane.downloading-status"
REQUESTED = "user.orvane.download-requested"

# The recipe the README gave before every request was sent first.
EARLIER_RECIPE = r"""find "$folder" -type f -print0 | xargs -0 -n 1 -P 4 sh -c '
  out=$(orvane --download-and-wait "$1" 2>&1) && exit 0
  status=$?
  printf "%s: exit %s, %s\n" "$1" "$status" "$(printf "%s\n" "$out" | tail -n 1)" >&2
  exit "$status"' sh
"""


def readme_recipe():
    """The README's recipe as it stands, without the line that sets folder."""
    with open(os.path.join(REPO, "README.md"), encoding="utf-8") as f:
        text = f.read()
    block = re.search(r"^<!-- recipe: every file under a folder -->\n```sh\n(.*?)^```$", text,
                      re.M | re.S)
    if block is None:
        sys.exit("README.md has no recipe for every file under a folder")
    return "".join(line for line in block.group(1).splitlines(True)
                   if not line.startswith("folder="))


def with_wait_parallelism(recipe, parallel):
    changed, count = re.subn(r"-P [0-9]+( sh -c .\n  out=)", rf"-P {parallel}\1", recipe)
    assert count == 1, "the recipe's waits have no -P N sh -c"
    return changed


class SyncService:
    """Brings requested files in, D seconds each, at most K at once, in the
    order of the requests, as inotify reports them."""

    IN_ATTRIB = 0x4

    def __init__(self, folders, delay, at_once):
        self.delay, self.at_once = delay, at_once
        self.libc = ctypes.CDLL("libc.so.6", use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
        assert self.fd >= 0, ctypes.get_errno()
        self.folders = {}
        for folder in folders:
            watch = self.libc.inotify_add_watch(self.fd, os.fsencode(folder), self.IN_ATTRIB)
            assert watch >= 0, ctypes.get_errno()
            self.folders[watch] = folder
        self.reset()

    def reset(self):
        self.queue, self.known, self.running = [], set(), []
        self.last_finish = None

    def start(self):
        self.reset()
        self.stopping = False
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def stop(self):
        self.stopping = True
        self.thread.join()

    def requested(self, path):
        try:
            return (os.getxattr(path, REQUESTED) == b"1"
                    and os.getxattr(path, STATUS) != b"current")
        except OSError:
            return False

    def take_events(self):
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return
            offset = 0
            while offset < len(data):
                watch, _, _, length = struct.unpack_from("iIII", data, offset)
                name = data[offset + 16:offset + 16 + length].rstrip(b"\0")
                offset += 16 + length
                if not name:
                    continue
                path = os.path.join(self.folders[watch], os.fsdecode(name))
                if path not in self.known and self.requested(path):
                    self.known.add(path)
                    self.queue.append(path)

    def run(self):
        while not self.stopping:
            now = time.monotonic()
            for finish, path in [r for r in self.running if r[0] <= now]:
                os.setxattr(path, STATUS, b"current")
                os.removexattr(path, REQUESTED)
                self.running.remove((finish, path))
                self.known.discard(path)
                self.last_finish = time.monotonic()
            while self.queue and len(self.running) < self.at_once:
                self.running.append((now + self.delay, self.queue.pop(0)))
            timeout = min([f for f, _ in self.running], default=now + 0.05) - now
            select.select([self.fd], [], [], max(0.0, min(timeout, 0.05)))
            self.take_events()


def make_tree(root, count, status):
    """count files in nested folders with spaces in their names; returns the
    folders that hold them and the files."""
    folders, files = [], []
    per_folder = 10
    for i in range(math.ceil(count / per_folder)):
        folder = os.path.join(root, f"Project {i // 5}", f"part {i % 5}")
        os.makedirs(folder, exist_ok=True)
        folders.append(folder)
        for j in range(min(per_folder, count - i * per_folder)):
            path = os.path.join(folder, f"notes {j}.txt")
            with open(path, "w") as f:
                f.write("content\n")
            os.setxattr(path, MANAGED, b"1")
            files.append(path)
    set_status(files, status)
    return folders, files


def set_status(files, status):
    for path in files:
        os.setxattr(path, STATUS, status.encode())
        try:
            os.removexattr(path, REQUESTED)
        except OSError:
            pass


def run_recipe(recipe, folder, bin_dir):
    env = dict(os.environ, folder=folder, PATH=bin_dir + os.pathsep + os.environ["PATH"])
    start = time.monotonic()
    done = subprocess.run(["sh", "-c", recipe], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    return start, time.monotonic() - start, done


def fetch(name, recipe, folder, files, service, bin_dir):
    set_status(files, "not-downloaded")
    service.start()
    start, wall, done = run_recipe(recipe, folder, bin_dir)
    service.stop()
    assert done.returncode == 0, (name, done.returncode, done.stderr)
    assert all(os.getxattr(f, STATUS) == b"current" for f in files), name
    finished = service.last_finish - start
    print(f"  {name:<34} {wall:7.1f} s   (sync service done at {finished:.1f} s; "
          f"recipe ended {wall - finished:+.1f} s after it)")
    return wall


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("orvane", nargs="?", default="build/orvane")
    parser.add_argument("--files", type=int, default=200)
    parser.add_argument("--delay", type=float, default=0.5)
    parser.add_argument("--at-once", type=int, default=8)
    parser.add_argument("--current-files", type=int, default=1000)
    parser.add_argument("--wait-parallelism", type=int, nargs="*", default=[])
    parser.add_argument("--skip-earlier", action="store_true",
                        help="leave out the earlier recipe's evicted run (N/4 x 2 s)")
    args = parser.parse_args()
    orvane = os.path.abspath(args.orvane)
    recipe = readme_recipe()

    with tempfile.TemporaryDirectory(dir=os.getcwd()) as work:
        bin_dir = os.path.join(work, "bin")
        os.mkdir(bin_dir)
        os.symlink(orvane, os.path.join(bin_dir, "orvane"))

        if args.files:
            fetch_evicted(args, recipe, work, bin_dir)
        if args.current_files:
            fetch_current(args, recipe, work, bin_dir)


def fetch_evicted(args, recipe, work, bin_dir):
    folder = os.path.join(work, "Evicted")
    folders, files = make_tree(folder, args.files, "not-downloaded")
    service = SyncService(folders, args.delay, args.at_once)
    floor = math.ceil(args.files / args.at_once) * args.delay
    print(f"{args.files} evicted files in {len(folders)} folders; the sync service brings each "
          f"in after {args.delay} s, {args.at_once} at once: its floor is {floor:.1f} s")
    new = fetch("README's recipe", recipe, folder, files, service, bin_dir)
    print(f"  the README's recipe ends {new - floor:+.1f} s from the floor ({new / floor:.2f} of it)")
    if not args.skip_earlier:
        old = fetch("earlier recipe (one pass, -P 4)", EARLIER_RECIPE, folder, files, service,
                    bin_dir)
        print(f"  the README's recipe takes {new / old:.2f} of the earlier one's time")
    for parallel in args.wait_parallelism:
        fetch(f"README's recipe, waits -P {parallel}", with_wait_parallelism(recipe, parallel),
              folder, files, service, bin_dir)


def fetch_current(args, recipe, work, bin_dir):
    folder = os.path.join(work, "Current")
    _, files = make_tree(folder, args.current_files, "current")
    print(f"{args.current_files} files already current")
    times = {}
    for name, text in (("README's recipe", recipe), ("earlier recipe", EARLIER_RECIPE)):
        _, wall, done = run_recipe(text, folder, bin_dir)
        assert done.returncode == 0, (name, done.returncode, done.stderr)
        times[name] = wall
        print(f"  {name:<34} {wall:7.1f} s")
    ratio = times["README's recipe"] / times["earlier recipe"]
    print(f"  the README's recipe takes {ratio:.2f} of the earlier one's time")


if __name__ == "__main__":
    main()
