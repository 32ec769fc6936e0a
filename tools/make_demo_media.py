#!/usr/bin/env python3
"""Writes the demo's media files into a folder: a narration WAV (a soft two-tone chime), an
animated GIF, a cartoon strip, a Flash movie that sends an FSCommand and, when GStreamer's
tools are installed, a short video."""
import math
import os
import shutil
import struct
import subprocess
import sys
import zlib


def wav(path, ms=3000, rate=8000):
    frames = bytearray()
    for i in range(rate * ms // 1000):
        tone = 440 if (i * 2 // rate) % 2 == 0 else 660
        frames += struct.pack('<h', int(6000 * math.sin(2 * math.pi * tone * i / rate)))
    head = b'RIFF' + struct.pack('<I', 36 + len(frames)) + b'WAVEfmt ' + struct.pack('<IHHIIHH', 16, 1, 1, rate, rate * 2, 2, 16)
    with open(path, 'wb') as f:
        f.write(head + b'data' + struct.pack('<I', len(frames)) + frames)


def gif(path, frames=4, size=40):
    # Each frame lights the next quarter of the square, so the picture turns.
    colours = bytes([255, 0, 0, 0, 160, 255])
    out = bytearray(b'GIF89a' + struct.pack('<HHBBB', size, size, 0x80, 0, 0) + colours)
    out += b'\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00'
    for n in range(frames):
        out += b'\x21\xf9\x04\x04' + struct.pack('<H', 25) + b'\x00\x00'
        out += b'\x2c' + struct.pack('<HHHHB', 0, 0, size, size, 0) + b'\x02'
        # A clear code before every pixel keeps each code three bits wide.
        codes = []
        for i in range(size * size):
            x, y = i % size, i // size
            quarter = (1 if x >= size // 2 else 0) + (2 if y >= size // 2 else 0)
            codes += [4, 1 if quarter == [0, 1, 3, 2][n % 4] else 0]
        codes.append(5)
        acc = bits = 0
        data = bytearray()
        for c in codes:
            acc |= c << bits
            bits += 3
            while bits >= 8:
                data.append(acc & 0xff)
                acc >>= 8
                bits -= 8
        if bits:
            data.append(acc & 0xff)
        for at in range(0, len(data), 255):
            out += bytes([len(data[at:at + 255])]) + data[at:at + 255]
        out += b'\x00'
    out += b'\x3b'
    with open(path, 'wb') as f:
        f.write(out)


def png(width, height, pixel):
    rows = b''.join(b'\x00' + b''.join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


def cartoon(path, frames=4, size=24):
    def pixel(x, y):
        frame = x // size
        cx, cy = x % size - size / 2, y - size / 2
        r = size / 2 - 2 - frame
        return (255, 200, 0) if cx * cx + cy * cy < r * r else (40, 40, 40)

    strip = png(size * frames, size, pixel)
    with open(path, 'wb') as f:
        f.write(b'SN' + struct.pack('<IIH', 12, 0, frames) + strip)


def video(path):
    tool = shutil.which('gst-launch-1.0')
    if not tool:
        return False
    return subprocess.call([tool, '-q', 'videotestsrc', 'num-buffers=30', '!',
                            'video/x-raw,width=160,height=120,framerate=10/1', '!', 'jpegenc', '!', 'avimux', '!',
                            'filesink', 'location=' + path]) == 0


def swf(path, script, colour=(255, 128, 0), width=300, height=150):
    # One frame: the stage colour and an action that sends the FSCommand "vellora" with Script.
    def tag(code, body):
        if len(body) < 63:
            return struct.pack('<H', code << 6 | len(body)) + body
        return struct.pack('<HI', code << 6 | 63, len(body)) + body
    bits = ''.join(format(v, '015b') for v in (0, width * 20, 0, height * 20))
    bits = format(15, '05b') + bits
    bits += '0' * (-len(bits) % 8)
    stage = bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
    url = b'FSCommand:vellora\0' + script.encode('utf-8') + b'\0'
    actions = b'\x83' + struct.pack('<H', len(url)) + url + b'\0'
    body = stage + struct.pack('<HH', 12 << 8, 1) + tag(9, bytes(colour)) + tag(12, actions) + tag(1, b'') + tag(0, b'')
    with open(path, 'wb') as f:
        f.write(b'FWS\x06' + struct.pack('<I', 8 + len(body)) + body)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    wav(os.path.join(folder, 'narration.wav'))
    gif(os.path.join(folder, 'spinner.gif'))
    cartoon(os.path.join(folder, 'bee.car'))
    swf(os.path.join(folder, 'hello.swf'), 'SetObjectCaption "FlashNote", "The movie sent an FSCommand."')
    if not video(os.path.join(folder, 'clip.avi')):
        print('gst-launch-1.0 is missing: the demo has no video', file=sys.stderr)


if __name__ == '__main__':
    main()
