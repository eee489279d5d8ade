#!/usr/bin/env python3
"""Hostile loads against a running receiver engine on this machine (loopback), each followed by
what a legitimate sender sees. Prints the engine's memory (RSS), the probe's answer times and
the login round trip over UDP and TCP while the load is held.

  bench/hostile_load.py --pid PID [--load NAME ...] [--seconds S]

Loads:
  probe-idle      1,000 idle connections to the probe port (8185), one per source address
  probe-slowloris 60 connections to 8185 that send one header byte every 500 ms
  tcp-idle        1,100 idle TCP connections to the signalling port (8190), 64 source addresses
  udp-notify      after one login with "ft" 1: "notify" requests of 60 KB, a new "seq" each,
                  1,000 a second
  udp-peers       one-byte datagrams to 8190 from 2,000 source ports

Run it in a private network namespace next to the engine host, e.g.
  unshare -n sh -c 'ip link set lo up; build/release/engine/ovixcast_host & sleep 1;
                    bench/hostile_load.py --pid $!; kill %1'
"""
import argparse
import json
import os
import socket
import time

PROBE_PORT = 8185
SIGNAL_PORT = 8190
PROBE_REQUEST = b"GET /v2/probe HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return -1.0


def source(i):
    return f"127.{1 + (i // 250) % 250}.{i % 250 + 1}.1" if i >= 0 else "127.0.0.1"


def tcp_from(addr, port, timeout=2.0):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((addr, 0))
    s.settimeout(timeout)
    s.connect(("127.0.0.1", port))
    return s


def probe_time():
    """Seconds until the probe's reply is complete, or None when it did not come within 5 s."""
    start = time.monotonic()
    try:
        s = tcp_from("127.0.0.1", PROBE_PORT, 5.0)
        s.sendall(PROBE_REQUEST)
        data = b""
        while b"\r\n\r\n" not in data or not data.rstrip().endswith(b"}"):
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
        s.close()
        return time.monotonic() - start if data.startswith(b"HTTP/1.1 200") else None
    except OSError:
        return None


def login_message(seq, ft=0):
    return {"msg": "login", "user": "ovixcast", "seq": seq, "ft": ft, "sender_id": "bench"}


def udp_login_time(ft=0, sock=None):
    own = sock is None
    sock = sock or socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.settimeout(5.0)
    start = time.monotonic()
    sock.sendto(json.dumps(login_message(1, ft)).encode(), ("127.0.0.1", SIGNAL_PORT))
    try:
        while True:
            data, _ = sock.recvfrom(65536)
            if b"login_rsp" in data:
                return time.monotonic() - start
    except OSError:
        return None
    finally:
        if own:
            sock.close()


def tcp_login_time():
    start = time.monotonic()
    try:
        s = tcp_from("127.0.0.1", SIGNAL_PORT, 5.0)
        s.sendall(json.dumps(login_message(1)).encode() + b"\0")
        data = b""
        while b"login_rsp" not in data:
            chunk = s.recv(4096)
            if not chunk:
                return None
            data += chunk
        s.close()
        return time.monotonic() - start
    except OSError:
        return None


def fmt(value):
    return "none" if value is None else f"{value * 1000:.0f} ms"


def report(name, pid, seconds, step=None):
    deadline = time.monotonic() + seconds
    worst_probe = worst_udp = worst_tcp = 0.0
    lost = 0
    peak = rss_mb(pid)
    while time.monotonic() < deadline:
        if step:
            step()
        p, u, t = probe_time(), udp_login_time(), tcp_login_time()
        for value in (p, u, t):
            if value is None:
                lost += 1
        worst_probe = max(worst_probe, p if p is not None else 5.0)
        worst_udp = max(worst_udp, u if u is not None else 5.0)
        worst_tcp = max(worst_tcp, t if t is not None else 5.0)
        peak = max(peak, rss_mb(pid))
    print(f"{name:16s} rss peak {peak:7.1f} MB  worst probe {fmt(worst_probe)}  worst udp login "
          f"{fmt(worst_udp)}  worst tcp login {fmt(worst_tcp)}  unanswered {lost}")


def load_probe_idle(pid, seconds):
    held = []
    for i in range(1000):
        try:
            held.append(tcp_from(source(i), PROBE_PORT, 0.2))
        except OSError:
            pass
    report(f"probe-idle {len(held)}", pid, seconds)
    for s in held:
        s.close()


def load_probe_slowloris(pid, seconds):
    held = [tcp_from(source(i), PROBE_PORT, 0.5) for i in range(60)]
    position = [0]

    def drip():
        index = position[0] % len(PROBE_REQUEST)
        for s in held:
            try:
                s.send(PROBE_REQUEST[index:index + 1] if index < 20 else b"X")
            except OSError:
                pass
        position[0] += 1

    report("probe-slowloris", pid, seconds, drip)
    for s in held:
        s.close()


def load_tcp_idle(pid, seconds):
    held = []
    for i in range(1100):
        try:
            held.append(tcp_from(source(i % 64), SIGNAL_PORT, 0.2))
        except OSError:
            pass
    report(f"tcp-idle {len(held)}", pid, seconds)
    for s in held:
        s.close()


def load_udp_notify(pid, seconds):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp_login_time(ft=1, sock=sock)
    seq = [100]
    padding = "p" * 60000

    def burst():
        # About 1,000 a second between the measurements.
        for _ in range(300):
            seq[0] += 1
            text = json.dumps({"msg": "notify", "seq": seq[0], "padding": padding}).encode()
            try:
                sock.sendto(text, ("127.0.0.1", SIGNAL_PORT))
            except OSError:
                pass

    report("udp-notify", pid, seconds, burst)
    sock.close()


def load_udp_peers(pid, seconds):
    socks = []
    for _ in range(2000):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.sendto(b"x", ("127.0.0.1", SIGNAL_PORT))
        socks.append(s)
    report("udp-peers", pid, seconds)
    for s in socks:
        s.close()


LOADS = {
    "probe-idle": load_probe_idle,
    "probe-slowloris": load_probe_slowloris,
    "tcp-idle": load_tcp_idle,
    "udp-notify": load_udp_notify,
    "udp-peers": load_udp_peers,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pid", type=int, required=True, help="the engine host's process id")
    parser.add_argument("--load", action="append", choices=sorted(LOADS), help="loads to run (default: all)")
    parser.add_argument("--seconds", type=float, default=10.0, help="how long each load is held")
    args = parser.parse_args()
    print(f"{'baseline':16s} rss {rss_mb(args.pid):7.1f} MB  probe {fmt(probe_time())}  udp login "
          f"{fmt(udp_login_time())}  tcp login {fmt(tcp_login_time())}")
    for name in args.load or list(LOADS):
        LOADS[name](args.pid, args.seconds)
        time.sleep(1.0)
    print(f"{'after':16s} rss {rss_mb(args.pid):7.1f} MB")


if __name__ == "__main__":
    main()
