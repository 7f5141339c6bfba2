#!/usr/bin/python3
"""parleto-sim as a host developer drives it: lists chosen on the command line
are answered to commands 39 and 239, and line commands on standard input push
a short-form and a long-form inbound message and a CM record update to the
connected client. The client side here is written from the message tables,
with Debian's python3-lzo for the LZO1X bodies (an implementation of its own).

Usage: program_push_test.py PARLETO_SIM ADDRESS
"""
import os
import queue
import signal
import socket
import struct
import subprocess
import sys
import threading

try:
    import lzo
except ImportError:
    print("python3-lzo is not installed: skipped")
    sys.exit(77)

HEADER = struct.Struct("<BB2xIB3xIIII")  # command, flag, signature, version, login id, lengths, 0
LOGIN_ID = 0x1234  # the simulator's grant; the bodies below carry it too


def message(command, body):
    packed = lzo.compress(body, 1, False)
    return HEADER.pack(command, 1, 0x0B55AFFF, 2, LOGIN_ID, len(body), len(packed), 0) + packed


def read_exactly(sock, size):
    data = b""
    while len(data) < size:
        chunk = sock.recv(size - len(data))
        if not chunk:
            raise AssertionError("the simulator closed the connection")
        data += chunk
    return data


def receive(sock):
    command, flag, _, _, _, length, packed_length, _ = HEADER.unpack(read_exactly(sock, 28))
    body = read_exactly(sock, packed_length if flag else length)
    if flag:
        body = lzo.decompress(body, False, length)
    assert len(body) == length, (command, len(body), length)
    return command, body


def text(body, offset, width):
    return body[offset:offset + width].split(b"\0", 1)[0]


def u32(body, offset):
    return struct.unpack_from("<I", body, offset)[0]


def main():
    program, address = sys.argv[1], sys.argv[2]
    environment = dict(os.environ, LC_ALL="C.UTF-8")
    sim = subprocess.Popen(
        [program, "--address", address, "--filter-word", "垃圾", "--filter-word", "+abc",
         "--blocked", "13800000000", "--blocked", "013800000000"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=environment)
    lines = queue.Queue()
    threading.Thread(target=lambda: [lines.put(l.decode()) for l in sim.stdout], daemon=True).start()

    def expect_line(start):
        while True:
            line = lines.get(timeout=10)
            if line.startswith(start):
                return line

    def command(line):
        sim.stdin.write((line + "\n").encode())
        sim.stdin.flush()

    try:
        host, port = lines.get(timeout=10).strip().split(":")
        sock = socket.create_connection((host, int(port)), timeout=10)
        # The echoed keep-alive shows the connection is served.
        sock.sendall(message(100, struct.pack("<I", 77)))
        assert receive(sock) == (100, struct.pack("<I", 77))

        sock.sendall(message(39, b""))
        code, body = receive(sock)
        assert code == 39 and u32(body, 0) == 2 and len(body) == 4 + 64, (code, body)
        assert text(body, 4, 30) == "垃圾".encode("gbk") and body[4 + 30] == ord("0"), body
        assert text(body, 36, 30) == b"abc" and body[36 + 30] == ord("1"), body
        sock.sendall(message(239, struct.pack("<II", 12345, 0x1234)))
        code, body = receive(sock)
        assert code == 239 and u32(body, 0) == 2, (code, body)
        assert text(body, 4, 32) == b"13800000000" and text(body, 36, 32) == b"013800000000"

        command("inbound 13900139000 你好 world")
        code, body = receive(sock)
        assert code == 53 and len(body) == 4 + 232 and u32(body, 0) == 1, (code, len(body))
        assert text(body, 4 + 4, 16) == b"13900139000", body
        assert text(body, 4 + 36, 180) == "你好 world".encode("gbk"), body
        year, month, _, day = struct.unpack_from("<4H", body, 4 + 216)
        assert year >= 2024 and 1 <= month <= 12 and 1 <= day <= 31, (year, month, day)
        expect_line("pushed: inbound message from 13900139000 (command 53)")

        command("inbound-long 13900139000 - 第三 长消息")
        code, body = receive(sock)
        assert code == 99 and len(body) == 4 + 324, (code, len(body))
        assert text(body, 4 + 4, 24) == b"13900139000" and text(body, 4 + 28, 24) == b""
        assert text(body, 4 + 52, 232) == "长消息".encode("gbk"), body
        assert text(body, 4 + 284, 24) == "第三".encode("gbk"), body
        expect_line("pushed: inbound message from 13900139000 (command 99)")

        command("cm [新 签名] 45 1")
        code, body = receive(sock)
        assert code == 125 and len(body) == 108, (code, len(body))
        assert text(body, 0, 32) == "[新 签名]".encode("gbk"), body
        assert u32(body, 32) == 1 and u32(body, 36) == 45, body
        expect_line("pushed: CM record update")

        command("no-such-command")
        command("available 7 -100")
        expect_line("set: available messages A 7, B -100")
        sock.sendall(message(37, struct.pack("<II", 12345, 0x1234)))
        code, body = receive(sock)
        assert code == 37 and u32(body, 76) == 7 and u32(body, 136) == 0xFFFFFF9C, body

        # A message the protocol does not allow is listed, and counted at the end.
        bad = bytearray(message(100, struct.pack("<I", 78)))
        bad[8] = 3  # header version
        sock.sendall(bytes(bad))
        assert receive(sock) == (100, struct.pack("<I", 78))
        assert expect_line("violation:").strip() == (
            "violation: connection 1, command 100: header version 3, not 2")
    finally:
        sim.send_signal(signal.SIGTERM)
        status = sim.wait(timeout=10)
    assert status == 0, status
    assert expect_line("parleto-sim: stopped").endswith(", 1 protocol violations\n")
    commands_from_a_file(program, address, environment)
    print("parleto-sim: pushes from the command line ok")


def commands_from_a_file(program, address, environment):
    """--commands FILE: a message queued from the file is handed out at the
    next inbound fetch, while standard input stays closed."""
    path = "/tmp/parleto-sim-commands-%d" % os.getpid()
    with open(path, "w") as commands:
        commands.write("queue 13900139000 from the file\n")
    sim = subprocess.Popen([program, "--address", address, "--commands", path],
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, env=environment)
    try:
        host, port = sim.stdout.readline().decode().strip().split(":")
        while not sim.stdout.readline().startswith(b"queued:"):
            pass
        sock = socket.create_connection((host, int(port)), timeout=10)
        sock.sendall(message(53, struct.pack("<II", 12345, 0x1234)))
        code, body = receive(sock)
        assert code == 53 and u32(body, 0) == 1, (code, body)
        assert text(body, 4 + 36, 180) == b"from the file", body
    finally:
        os.unlink(path)
        sim.send_signal(signal.SIGTERM)
        status = sim.wait(timeout=10)
    assert status == 0, status


if __name__ == "__main__":
    main()
