#!/usr/bin/env python3
"""End-to-end test: starts the test engine (which loads the built plug-in) on
a free loopback port, fetches front-end files over HTTP with urllib and
compares them byte for byte with the folder the table was built from.

usage: fetch_front_end.py FOLDER ENGINE_COMMAND...
"""

import os
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def fetch(port, path, deadline):
    url = "http://127.0.0.1:%d%s" % (port, path)
    while True:
        try:
            with urllib.request.urlopen(url, timeout=20) as response:
                return response.status, response.read()
        except urllib.error.HTTPError as error:
            return error.code, error.read()
        except (urllib.error.URLError, ConnectionError):
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)  # the engine is still starting


def largest_file(folder):
    best = None
    for directory, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(directory, name)
            if os.path.islink(path):
                continue
            if best is None or os.path.getsize(path) > os.path.getsize(best):
                best = path
    return best


def main():
    folder, command = sys.argv[1], sys.argv[2:]
    port = free_port()
    engine = subprocess.Popen(command + [str(port)])
    failures = []
    try:
        deadline = time.monotonic() + 60
        largest = largest_file(folder)
        wanted = [os.path.join(folder, "inspector.html"), largest]
        for path in wanted:
            name = "/devtools/" + os.path.relpath(path, folder).replace(os.sep, "/")
            with open(path, "rb") as stream:
                expected = stream.read()
            status, body = fetch(port, name, deadline)
            if status != 200 or body != expected:
                failures.append("%s: status %d, %d bytes, expected %d" % (name, status, len(body), len(expected)))
            else:
                print("fetched %s: %d bytes, byte-exact" % (name, len(body)))
        status, _ = fetch(port, "/devtools/missing.html", deadline)
        if status != 404:
            failures.append("/devtools/missing.html: status %d, expected 404" % status)
        fetch(port, "/quit", deadline)
        code = engine.wait(timeout=30)
        if code != 0:
            failures.append("the engine ended with %d" % code)
    finally:
        if engine.poll() is None:
            engine.kill()
            engine.wait()
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
