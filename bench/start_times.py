#!/usr/bin/python3
"""Times whole processes with the commands alternating, for start-up comparisons on a shared machine.

    bench/start_times.py ROUNDS 'CMD ARG...' 'CMD ARG...' ...

Every round runs each command once, in a new random order, with standard output to /dev/null; the first five
rounds are warm-up. Prints per command the median wall time (spawn to reap) with the quartiles, and the median
CPU time (user + system of the child).
"""
import os
import random
import statistics
import sys
import time


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    rounds = int(sys.argv[1])
    commands = [c.split() for c in sys.argv[2:]]
    devnull = os.open(os.devnull, os.O_WRONLY)
    wall = [[] for _ in commands]
    cpu = [[] for _ in commands]
    for r in range(rounds + 5):
        order = list(range(len(commands)))
        random.shuffle(order)
        for i in order:
            start = time.perf_counter()
            pid = os.posix_spawnp(commands[i][0], commands[i], os.environ,
                                  file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1)])
            _, status, usage = os.wait4(pid, 0)
            end = time.perf_counter()
            if status != 0:
                sys.exit("failed: " + " ".join(commands[i]))
            if r >= 5:
                wall[i].append((end - start) * 1000)
                cpu[i].append((usage.ru_utime + usage.ru_stime) * 1000)
    for i, command in enumerate(commands):
        q = statistics.quantiles(wall[i], n=4)
        print("%-40s wall median %7.2f ms (quartiles %7.2f %7.2f)  cpu median %7.2f ms"
              % (" ".join(command)[-40:], statistics.median(wall[i]), q[0], q[2], statistics.median(cpu[i])))


if __name__ == "__main__":
    main()
