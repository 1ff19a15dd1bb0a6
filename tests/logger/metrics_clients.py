#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Clients of plostera-log's metrics for the tests and the figures.

  metrics_clients.py scrape URL RATE SECONDS   RATE scrapes a second; prints
                                               count, failures and latency
  metrics_clients.py hostile URL SECONDS       the hostile clients below, with
                                               a scrape every 0.1 s beside them
  metrics_clients.py query PROMETHEUS EXPR     Prometheus's answer to an
                                               instant query, as JSON lines
                                               {labels..., "value": v}
  metrics_clients.py wait-query PROMETHEUS EXPR SECONDS PYTHON-CONDITION
                                               polls the query until the
                                               condition on `rows` holds
Every socket has a timeout: a client the server never answers fails the
script, it never hangs it.
"""
import json
import socket
import statistics
import sys
import threading
import time
import urllib.parse
import urllib.request

TIMEOUT = 15


def host_port(url):
    parts = urllib.parse.urlsplit(url)
    return parts.hostname, parts.port


def scrape(url, accept=None):
    request = urllib.request.Request(url, headers={"Accept": accept} if accept else {})
    start = time.monotonic()
    with urllib.request.urlopen(request, timeout=TIMEOUT) as answer:
        body = answer.read().decode()
        if answer.status != 200 or "plostera_build_info" not in body:
            raise RuntimeError(f"bad scrape: {answer.status} {body[:200]}")
    return time.monotonic() - start


def scrape_at(url, rate, seconds):
    latencies, failures = [], 0
    end = time.monotonic() + seconds
    next_at = time.monotonic()
    while next_at < end:
        try:
            latencies.append(scrape(url))
        except Exception as error:  # pylint: disable=broad-except
            failures += 1
            print(f"scrape failed: {error}", file=sys.stderr)
        next_at += 1.0 / rate
        time.sleep(max(0.0, next_at - time.monotonic()))
    return latencies, failures


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def report(latencies, failures):
    if not latencies:
        print(f"scrapes 0 failures {failures}")
        return
    print(f"scrapes {len(latencies)} failures {failures} "
          f"median_ms {statistics.median(latencies) * 1000:.2f} "
          f"p99_ms {percentile(latencies, 0.99) * 1000:.2f} max_ms {max(latencies) * 1000:.2f}")


def connect(host, port):
    sock = socket.create_connection((host, port), timeout=TIMEOUT)
    sock.settimeout(TIMEOUT)
    return sock


def read_to_end(sock):
    data = b""
    try:
        while chunk := sock.recv(65536):
            data += chunk
    except ConnectionResetError:
        pass
    return data


def ask(host, port, raw):
    with connect(host, port) as sock:
        try:
            sock.sendall(raw)
        except (BrokenPipeError, ConnectionResetError):
            pass  # refused part way: the answer, if any, still counts
        return read_to_end(sock)


def expect_status(answer, statuses, what):
    head = answer.split(b"\r\n", 1)[0].decode(errors="replace")
    if answer and not any(head.startswith(f"HTTP/1.1 {s}") for s in statuses):
        raise RuntimeError(f"{what}: {head}")


def other_methods(host, port):
    for method in ("POST", "PUT", "DELETE", "PATCH", "OPTIONS", "TRACE"):
        answer = ask(host, port, f"{method} /metrics HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n".encode())
        expect_status(answer, ("405",), method)
    expect_status(ask(host, port, b"GET /secret HTTP/1.1\r\nHost: t\r\n\r\n"), ("404",), "other path")


def oversized(host, port):
    for size in (64 * 1024, 1024 * 1024):
        answer = ask(host, port, b"GET /metrics HTTP/1.1\r\nHost: t\r\nX-Big: " + b"x" * size + b"\r\n\r\n")
        expect_status(answer, ("4",), f"{size}-byte header")


def slow(host, port, seconds):
    """A byte a second; the server must end the connection by itself."""
    with connect(host, port) as sock:
        start = time.monotonic()
        for byte in b"GET /metrics HTTP/1.1\r\nHost: t\r\nX-Slow: " + b"x" * 100:
            if time.monotonic() - start > seconds:
                raise RuntimeError(f"a byte-a-second client still connected after {seconds} s")
            try:
                sock.sendall(bytes([byte]))
            except (BrokenPipeError, ConnectionResetError):
                return
            sock.settimeout(1.0)
            try:
                if sock.recv(65536) == b"":
                    return
            except socket.timeout:
                continue
            except ConnectionResetError:
                return
        raise RuntimeError("a byte-a-second client sent its whole request")


def crowd(host, port, count):
    """`count` connections at once, half idle, half asking; each answered or closed."""
    socks = []
    try:
        for i in range(count):
            try:
                sock = connect(host, port)
            except OSError:
                continue  # the backlog was full: refused in bounded time
            if i % 2:
                try:
                    sock.sendall(b"GET /metrics HTTP/1.1\r\nHost: t\r\n\r\n")
                except OSError:
                    pass
            socks.append(sock)
        for sock in socks:
            answer = read_to_end(sock)
            expect_status(answer, ("200",), "crowd")
    finally:
        for sock in socks:
            sock.close()


def hostile(url, seconds):
    host, port = host_port(url)
    errors = []

    def run(name, function, *args):
        try:
            function(*args)
        except Exception as error:  # pylint: disable=broad-except
            errors.append(f"{name}: {error}")

    threads = [threading.Thread(target=run, args=("slow", slow, host, port, 15)) for _ in range(3)]
    threads.append(threading.Thread(target=run, args=("crowd", crowd, host, port, 300)))
    threads.append(threading.Thread(target=run, args=("oversized", oversized, host, port)))
    threads.append(threading.Thread(target=run, args=("methods", other_methods, host, port)))
    for thread in threads:
        thread.start()
    latencies, failures = scrape_at(url, 10, seconds)
    for thread in threads:
        thread.join(timeout=60)
        if thread.is_alive():
            errors.append("a hostile client never ended")
    report(latencies, failures)
    for error in errors:
        print(f"FAIL: {error}", file=sys.stderr)
    return 1 if errors else 0


def query(prometheus, expr):
    url = f"{prometheus}/api/v1/query?" + urllib.parse.urlencode({"query": expr})
    with urllib.request.urlopen(url, timeout=TIMEOUT) as answer:
        data = json.load(answer)
    if data.get("status") != "success":
        raise RuntimeError(f"query {expr}: {data}")
    rows = []
    for series in data["data"]["result"]:
        row = dict(series["metric"])
        row["value"] = float(series["value"][1])
        rows.append(row)
    return rows


def wait_query(prometheus, expr, seconds, condition):
    end = time.monotonic() + seconds
    rows = []
    while time.monotonic() < end:
        try:
            rows = query(prometheus, expr)
            if eval(condition, {}, {"rows": rows}):  # pylint: disable=eval-used
                print(json.dumps(rows))
                return 0
        except OSError:
            pass  # Prometheus is still starting
        time.sleep(0.5)
    print(f"FAIL: {expr}: {condition} never held; last answer {json.dumps(rows)}", file=sys.stderr)
    return 1


def main(argv):
    command = argv[1]
    if command == "scrape":
        latencies, failures = scrape_at(argv[2], float(argv[3]), float(argv[4]))
        report(latencies, failures)
        return 1 if failures else 0
    if command == "hostile":
        return hostile(argv[2], float(argv[3]))
    if command == "query":
        for row in query(argv[2], argv[3]):
            print(json.dumps(row))
        return 0
    if command == "wait-query":
        return wait_query(argv[2], argv[3], float(argv[4]), argv[5])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
