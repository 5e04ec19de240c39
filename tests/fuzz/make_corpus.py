#!/usr/bin/env python3
"""Writes the seed streams of the receive fuzz target into corpus/."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return bytes([crc & 0xFF, crc >> 8])


def reply(count, address=128, function=3):
    data = b"".join(struct.pack(">BI", i % 2, i * 1001)[0:1] + (i * 1001).to_bytes(3, "big")
                    for i in range(count // 4 + 1))[:count]
    body = bytes([address, function, count]) + data
    return body + crc16(body)


def zero_frame(channel, address=128):
    body = bytes([address, 6, 0, 2 * (channel - 1), 0, 1])
    return body + crc16(body)


def stream(mode, channel, *chunks):
    out = bytes([mode, channel])
    for gap, data in chunks:
        while len(data) > 255:
            out += bytes([gap, 255]) + data[:255]
            data, gap = data[255:], 0
        out += bytes([gap, len(data)]) + data
    return out


good = reply(240)
seeds = {
    "good-240": stream(4, 0, (10, good)),
    "good-224-paced": stream(4, 0, *[(3, good[i:i + 1]) for i in range(0, 229)]),
    "empty-reply": stream(4, 0, (5, reply(0))),
    "count-6": stream(4, 0, (5, reply(6))),
    "count-252": stream(4, 0, (5, reply(252))),
    "garbage-then-good": stream(4, 0, (1, b"\x00\x7f\xff\x01"), (2, good)),
    "bad-crc": stream(4, 0, (5, good[:-1] + bytes([good[-1] ^ 1]))),
    "exception": stream(4, 0, (5, bytes([128, 0x83, 2]) + crc16(bytes([128, 0x83, 2])))),
    "truncated": stream(4, 0, (5, good[:100])),
    "late": stream(4, 0, (255, b""), (255, b""), (255, b""), (255, b""), (5, good)),
    "gap-mid-reply-9600": stream(0, 0, (5, good[:50]), (255, b""), (255, good[50:])),
    "zero-echo-24": stream(5, 23, (20, zero_frame(24))),
    "zero-echo-wrong": stream(5, 23, (20, zero_frame(25))),
    "zero-echo-after-noise": stream(5, 0, (1, b"\x80\x80\x01"), (3, zero_frame(1))),
}
os.makedirs(os.path.join(HERE, "corpus"), exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(HERE, "corpus", name), "wb") as f:
        f.write(data)
