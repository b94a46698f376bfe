#!/usr/bin/env python3
"""Measures what a wait costs, on Linux against the stand-in's attributes.

    python3 bench/costs.py [path/to/orvane]

Prints, for the built binary:
  - CPU time used by a wait over about 10 s of real polling, after start-up
    and the request (it must sleep, not spin);
  - peak memory of a full 150-cycle wait (under faketime x100) against a wait
    that completes at once (memory must stay flat over the cycles);
  - the time from the status becoming current to the process exiting
    (at most one 2 s cycle plus a read);
  - the start-up cost of `--status FILE` against the usage path, the
    process's own floor;
  - wake-ups while waiting: voluntary context switches over 8 s of polling
    (one per 2 s poll is the floor);
  - cancellation latency: SIGTERM sent at varied points of the 2 s cycle,
    time until the process has exited, median and worst of 9 runs.
Needs faketime (scripts/test.sh installs it) and a file system with user
extended attributes.
"""
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ORVANE = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/orvane")


def cloud_file(directory, name, status):
    path = os.path.join(directory, name)
    with open(path, "w") as f:
        f.write("content\n")
    os.setxattr(path, "user.orvane.ubiquitous", b"1")
    os.setxattr(path, "user.orvane.downloading-status", status.encode())
    return path


def child_usage(argv):
    """Runs argv in a fresh Python child so that the maximum RSS is its own."""
    code = (
        "import resource, subprocess, sys\n"
        "status = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL,"
        " stderr=subprocess.DEVNULL).returncode\n"
        "u = resource.getrusage(resource.RUSAGE_CHILDREN)\n"
        "print(status, u.ru_maxrss, u.ru_utime + u.ru_stime)\n"
    )
    out = subprocess.run([sys.executable, "-c", code, *argv], capture_output=True, text=True,
                         check=True).stdout.split()
    return int(out[0]), int(out[1]), float(out[2])


def cpu_seconds(pid):
    # Nanoseconds on the CPU so far, as the scheduler counts them.
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0]) / 1e9


def start_wait(path):
    process = subprocess.Popen([ORVANE, "--download-and-wait", path], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
    line = process.stdout.readline()
    assert line == "DOWNLOAD_REQUEST_ACCEPTED\n", line
    return process


def voluntary_switches(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    raise RuntimeError("no voluntary_ctxt_switches in /proc")


def wake_ups_while_waiting(directory, seconds=8.0):
    process = start_wait(cloud_file(directory, "wakes.txt", "not-downloaded"))
    time.sleep(0.5)  # past the first poll
    before = voluntary_switches(process.pid)
    time.sleep(seconds)
    woke = voluntary_switches(process.pid) - before
    process.send_signal(signal.SIGTERM)
    process.wait()
    return woke, seconds


def cancellation_latencies(directory, runs=9):
    """SIGTERM at points spread over one 2 s cycle (a fixed pseudo-random draw,
    so that no point lines up with any period the sleep may have); time to the
    process's exit."""
    offsets = random.Random(2026).sample([0.1 + 2.0 * i / 64 for i in range(64)], runs)
    latencies = []
    for i, offset in enumerate(offsets):
        process = start_wait(cloud_file(directory, f"cancel-{i}.txt", "not-downloaded"))
        time.sleep(offset)
        sent = time.monotonic()
        process.send_signal(signal.SIGTERM)
        process.wait()
        latencies.append(time.monotonic() - sent)
        assert process.returncode == 9, process.returncode
    return latencies


def cpu_of_a_long_wait(directory):
    process = start_wait(cloud_file(directory, "long.txt", "not-downloaded"))
    before = cpu_seconds(process.pid)  # start-up and the request, counted apart
    time.sleep(10)
    used = cpu_seconds(process.pid) - before
    process.send_signal(signal.SIGTERM)
    process.wait()
    return used


def peak_memory(directory, runs=5):
    """Median peak RSS of each kind of wait: single runs vary by a few hundred KiB."""
    never = cloud_file(directory, "never.txt", "downloaded")
    ready = cloud_file(directory, "ready.txt", "current")
    # Both under faketime, whose preloaded library has a footprint of its own.
    faster = ["faketime", "-f", "+0 x100", ORVANE, "--download-and-wait"]
    full, at_once = [], []
    for _ in range(runs):
        status, kib, _ = child_usage(faster + [never])
        assert status == 7, status
        full.append(kib)
        status, kib, _ = child_usage(faster + [ready])
        assert status == 0, status
        at_once.append(kib)
    return statistics.median(full), statistics.median(at_once)


def latency_to_exit(directory, offsets):
    latencies = []
    for i, offset in enumerate(offsets):
        path = cloud_file(directory, f"latency-{i}.txt", "not-downloaded")
        process = start_wait(path)
        time.sleep(offset)
        became_current = time.monotonic()
        os.setxattr(path, "user.orvane.downloading-status", b"current")
        process.wait()
        latencies.append(time.monotonic() - became_current)
    return latencies


def mean_run_seconds(argv, runs=100):
    start = time.monotonic()
    for _ in range(runs):
        subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return (time.monotonic() - start) / runs


def main():
    if shutil.which("faketime") is None:
        sys.exit("faketime is missing: run scripts/test.sh first")
    with tempfile.TemporaryDirectory(dir=os.getcwd()) as directory:
        print(f"orvane: {ORVANE}")
        used = cpu_of_a_long_wait(directory)
        print(f"CPU time of a wait over 10 s of polling: {used * 1000:.1f} ms (target: no more "
              f"than with the 0.25 s sleep slices, 1.1 to 8 ms)")
        full_kib, at_once_kib = peak_memory(directory)
        print(f"peak memory (median of 5), 150-cycle wait: {full_kib:.0f} KiB; wait that "
              f"completes at once: {at_once_kib:.0f} KiB; difference: "
              f"{full_kib - at_once_kib:+.0f} KiB")
        latencies = latency_to_exit(directory, [0.3, 0.9, 1.5, 2.1])
        print("from current to exit: " + ", ".join(f"{s:.2f} s" for s in latencies)
              + f" (worst {max(latencies):.2f} s)")
        plain = os.path.join(directory, "plain.txt")
        open(plain, "w").close()
        status_s = mean_run_seconds([ORVANE, "--status", plain])
        usage_s = mean_run_seconds([ORVANE])
        print(f"start-up: --status FILE {status_s * 1000:.2f} ms, usage path "
              f"{usage_s * 1000:.2f} ms, ratio {status_s / usage_s:.2f}")
        woke, seconds = wake_ups_while_waiting(directory)
        print(f"wake-ups while waiting: {woke} voluntary context switches in {seconds:.0f} s "
              f"(target: at most 6; one per 2 s poll is 4; the 0.25 s sleep slices: 32)")
        latencies = cancellation_latencies(directory)
        print("cancellation, SIGTERM to exit: " + ", ".join(f"{s * 1000:.0f}" for s in latencies)
              + f" ms; median {statistics.median(latencies) * 1000:.0f} ms, worst "
              f"{max(latencies) * 1000:.0f} ms (target: median at most 20 ms; the 0.25 s "
              f"slices: median 165-183 ms, worst 246-265 ms)")


if __name__ == "__main__":
    main()
