#!/usr/bin/python3
"""Runs a command on a new pty of the given size and relays bytes: standard
input to the pty, the pty's output to standard output, until the command
ends; exits with its status.

    pty_relay.py COLS ROWS COMMAND...
"""
import fcntl
import os
import pty
import select
import struct
import sys
import termios


def main():
    cols, rows = int(sys.argv[1]), int(sys.argv[2])
    pid, master = pty.fork()
    if pid == 0:
        # The size is set before the command starts: set from this side
        # after the fork, a busy machine could let it read the window as 0x0.
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        os.execvp(sys.argv[3], sys.argv[3:])
    stdin_open = True
    while True:
        fds = [master] + ([0] if stdin_open else [])
        ready, _, _ = select.select(fds, [], [])
        if 0 in ready:
            data = os.read(0, 4096)
            if data:
                os.write(master, data)
            else:
                stdin_open = False
        if master in ready:
            try:
                data = os.read(master, 65536)
            except OSError:  # the command's end closes the pty
                data = b""
            if not data:
                break
            os.write(1, data)
    _, status = os.waitpid(pid, 0)
    sys.exit(os.waitstatus_to_exitcode(status))


main()
