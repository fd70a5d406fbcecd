# Runs commands and keeps each one's wall time, CPU time and peak resident memory. Wall time is
# measured here to the microsecond, from just before the process is started to its end, so
# process start-up (about a millisecond) is in every tool's time alike; CPU time is the kernel's
# for the finished process (wait4). The command runs under /usr/bin/time, whose maximum resident
# set is the tool's own: a process started straight from this Python would be charged with the
# Python's memory, which it shares until it execs. Several commands can be timed in rounds, each
# in turn, so that the load of a shared machine falls on all of them alike. A run that outlives
# its time limit is killed with all its children.
import os
import signal
import subprocess
import tempfile
import threading
import time
from dataclasses import dataclass


@dataclass
class Timing:
    seconds: float      # wall clock, best of the runs
    cpu_seconds: float  # user + system of that best run
    peak_kib: int       # largest maximum resident set size over all runs
    runs: int


@dataclass
class Timed:
    """One command to time: `per_round` runs in each round; `after_each(printed)` (if given) is
    called after every run with what the command printed, e.g. to check its output."""
    command: list
    cwd: str
    per_round: int = 1
    after_each: object = None
    environment: dict = None


class CommandFailed(Exception):
    pass


def run_once(command, cwd, timeout_s, environment=None):
    """Returns (seconds, cpu seconds, peak KiB, what it printed) of one run of `command`."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as time_file, \
            tempfile.TemporaryFile("w+") as output:
        timed_out = []

        def stop(process_group):
            timed_out.append(True)
            try:
                os.killpg(process_group, signal.SIGKILL)
            except ProcessLookupError:
                pass

        launcher = ["/usr/bin/time", "-f", "%M", "-o", time_file.name]
        start = time.perf_counter()
        # Its own process group, so a timeout ends the tool and everything it started.
        process = subprocess.Popen(launcher + list(command), cwd=cwd, env=environment,
                                   stdin=subprocess.DEVNULL, stdout=output, stderr=output,
                                   start_new_session=True)
        timer = threading.Timer(timeout_s, stop, (process.pid,))
        timer.start()
        try:
            _, status, usage = os.wait4(process.pid, 0)
        finally:
            timer.cancel()
        elapsed = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        output.seek(0)
        printed = output.read()
        peak_kib = time_file.read().split()[-1:]
    if timed_out:
        raise CommandFailed(f"timed out after {timeout_s:g} s")
    if process.returncode != 0:
        tail = " | ".join(printed.strip().splitlines()[-3:])
        raise CommandFailed(f"exit status {process.returncode}: {tail}")
    return elapsed, usage.ru_utime + usage.ru_stime, int(peak_kib[0]), printed


def in_rounds(commands, rounds, timeout_s):
    """Times every command of `commands` (Timed) in `rounds` rounds, each round running each
    command its `per_round` times in turn. Returns one Timing per command: its best wall time
    (with that run's CPU time) and its worst peak memory."""
    best = [None] * len(commands)
    peaks = [0] * len(commands)
    for _ in range(rounds):
        for index, timed in enumerate(commands):
            for _ in range(timed.per_round):
                try:
                    seconds, cpu, peak_kib, printed = run_once(timed.command, timed.cwd, timeout_s,
                                                               timed.environment)
                except CommandFailed as error:
                    raise CommandFailed(f"{os.path.basename(timed.command[0])}: {error}") from None
                if timed.after_each is not None:
                    timed.after_each(printed)
                peaks[index] = max(peaks[index], peak_kib)
                if best[index] is None or seconds < best[index][0]:
                    best[index] = (seconds, cpu)
    return [Timing(b[0], b[1], peak, rounds * timed.per_round)
            for b, peak, timed in zip(best, peaks, commands)]


def best_of(command, cwd, runs, timeout_s, after_each=None, environment=None):
    """`command` alone, `runs` times: its best wall time and its worst peak memory."""
    return in_rounds([Timed(command, cwd, 1, after_each, environment)], runs, timeout_s)[0]
