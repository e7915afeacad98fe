#!/usr/bin/env python3
"""Runs a command as a user's terminal would, and checks that nothing it
starts reaches that terminal.

    tools/in-own-terminal.py COMMAND [ARG...]

COMMAND runs as the session leader of a pty of its own, its controlling
terminal and standard input, in a shell's settings (cooked, echo) with a
line already typed ahead; its standard output and error stay this script's.
So a test run started this way (ctest) meets what it meets typed in a
terminal, and none of its tests may touch that terminal: by the end nothing
may have been written to it, its settings must be as they were and the
typed line must still wait there. The first byte written to it ends the
run at once (a program that found the terminal waits for a key there).
The exit status is COMMAND's, or 1 where it touched the terminal.
"""
import fcntl
import os
import select
import signal
import struct
import sys
import termios
import time

TYPED_AHEAD = b"typed ahead\n"


def queued_input(fd):
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0]


def end_session(pid):
    for sig, grace in ((signal.SIGTERM, 3), (signal.SIGKILL, 0)):
        try:
            os.killpg(pid, sig)
        except ProcessLookupError:
            return
        deadline = time.monotonic() + grace
        while time.monotonic() < deadline:
            if os.waitpid(pid, os.WNOHANG)[0] == pid:
                return
            time.sleep(0.05)
    os.waitpid(pid, 0)


def main(argv):
    if not argv:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    # The line typed ahead is echoed at once: read that echo away.
    os.write(master, TYPED_AHEAD)
    time.sleep(0.1)
    while select.select([master], [], [], 0)[0]:
        os.read(master, 4096)
    before = termios.tcgetattr(slave)
    pid = os.fork()
    if pid == 0:
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        os.dup2(slave, 0)
        os.close(slave)
        os.close(master)
        os.environ["TERM"] = "xterm-256color"
        try:
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    written = b""
    status = None
    while status is None:
        if select.select([master], [], [], 0.2)[0]:
            written += os.read(master, 65536)
            # What else comes with it, then the run ends.
            deadline = time.monotonic() + 2
            while time.monotonic() < deadline:
                if select.select([master], [], [], 0.1)[0]:
                    written += os.read(master, 65536)
            end_session(pid)
            status = 1
            break
        done, wait_status = os.waitpid(pid, os.WNOHANG)
        if done == pid:
            status = os.waitstatus_to_exitcode(wait_status)
    problems = []
    if written:
        problems.append("something wrote to the terminal (the run was ended there): %r"
                        % written[:600])
    if termios.tcgetattr(slave) != before:
        problems.append("the terminal's settings changed")
    left = queued_input(slave)
    if left != len(TYPED_AHEAD):
        problems.append("something read the line typed ahead: %d of its %d bytes are left"
                        % (left, len(TYPED_AHEAD)))
    for problem in problems:
        print("%s: %s" % (os.path.basename(sys.argv[0]), problem), file=sys.stderr)
    if problems:
        return 1
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
