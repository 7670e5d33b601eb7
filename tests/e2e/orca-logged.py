#!/usr/bin/python3
# Orca, run headless by the end-to-end tests (tests/e2e/AtSpiTest.cpp), with
# its debug file written line by line: Orca's own end by a signal loses what
# it had not flushed yet, and the tests read that file as Orca goes. Orca
# refuses to start beside any other Orca of the same user on the machine
# (another test's, in another session): here it looks in its own process
# session only (the test starts it in one of its own).
#
#   orca-logged.py DEBUGFILE ORCA-ARGUMENTS...
import builtins
import os
import runpy
import subprocess
import sys

debug_file = sys.argv[1]
_open = builtins.open


def line_buffered_open(file, mode="r", *args, **kwargs):
    if str(file) == debug_file and not args and "b" not in mode:
        kwargs["buffering"] = 1
    return _open(file, mode, *args, **kwargs)


builtins.open = line_buffered_open

_popen = subprocess.Popen


def own_session_popen(args, *rest, **kwargs):
    if args == "pgrep -u %s -x orca" % os.getuid():
        args = "pgrep -s 0 -u %s -x orca" % os.getuid()
    return _popen(args, *rest, **kwargs)


subprocess.Popen = own_session_popen
sys.argv = ["/usr/bin/orca"] + sys.argv[2:] + ["--debug-file=" + debug_file]
runpy.run_path("/usr/bin/orca", run_name="__main__")
