#!/usr/bin/env python3
"""Simulated Zentrel meter on a pseudo-terminal.

Speaks the meter's wire protocol on the slave side of a pty: it streams ADC frames
paced to real time and answers the control requests CAL_GET, RANGE_GET, RANGE_SET,
CAL_SET, CAL_RESET (and takes FW_UPDATE), interleaved with the stream at frame
boundaries. It is written with the standard library only and shares no code with the
client's codec, so that a codec fault does not show up on both sides of a test.

The device path is published as a symlink (--link). A JSON-lines log (--log) records the
start, the baud rates the client sets on the line, every control request and response,
the fault events and the final counts. --dump writes one CSV line per sample sent.

The simulator always ends on its own after --duration seconds (or on SIGTERM/SIGINT).
"""

import argparse
import binascii
import errno
import fcntl
import hashlib
import json
import math
import os
import random
import select
import signal
import struct
import sys
import termios
import time
import tty

# Wire protocol constants.
ADC_MAGIC = b"\xaa\x55"
CONTROL_MAGIC = b"\xa5\x5a"
CONTROL_VERSION = 1
MAX_CONTROL_PAYLOAD = 48
MAX_ADC_SAMPLE_COUNT = 100

CMD_CAL_GET = 0x10
CMD_RANGE_GET = 0x11
CMD_RANGE_SET = 0x12
CMD_CAL_SET = 0x13
CMD_CAL_RESET = 0x14
CMD_FW_UPDATE = 0x15
COMMAND_NAMES = {
    CMD_CAL_GET: "CAL_GET",
    CMD_RANGE_GET: "RANGE_GET",
    CMD_RANGE_SET: "RANGE_SET",
    CMD_CAL_SET: "CAL_SET",
    CMD_CAL_RESET: "CAL_RESET",
    CMD_FW_UPDATE: "FW_UPDATE",
}

ST_OK = 0
ST_UNSUPPORTED_VERSION = 1
ST_UNSUPPORTED_COMMAND = 2
ST_INVALID_LENGTH = 3
ST_INVALID_PARAMETER = 4
ST_EEPROM_ERROR = 5
ST_BUSY = 6
ST_CRC_ERROR = 7

DEFAULT_GUARD = "C33C"

# Analog front end.
REF_CODE = 2048
VOLT_FACTOR = (3.0 / 4096.0) / (100000.0 / (1000000.0 + 100000.0))  # volts per code
MAX_VOLT_ADC = 2730
MAX_CURRENT_ADC = 4096
MIN_REF_ADC, MAX_REF_ADC = 1998, 2098
SCALES_UA = {1: 0.29296875, 2: 29.296875, 3: 2929.6875}  # microamperes per current code
# Auto-ranging switches to the next range above this many codes of deflection.
AUTO_RANGE_LIMIT_CODES = 1800
# Manual calibration bounds the firmware enforces on CAL_SET.
MIN_GAIN, MAX_GAIN = 0.75, 1.25
MANUAL_ZERO_LIMIT_LSB = 32.0

NEUTRAL_CAL = (1.0, 0.0, 1.0, 0.0, 1.0, 0.0)

# Per-command faults (--fault CMD[#N]=ACTION) and the commands each action applies to.
FAULT_ACTIONS = {
    "ignore": None,  # any command
    "busy": None,
    "status": None,
    "wrong-echo": ("CAL_GET", "CAL_SET", "CAL_RESET", "RANGE_GET", "RANGE_SET"),
    "stale": ("CAL_SET", "CAL_RESET"),
    "range-mismatch": ("RANGE_GET", "RANGE_SET"),
}


def parse_fault(text):
    """'CMD=ACTION' (every request of CMD) or 'CMD#N=ACTION' (its N-th request, from 1).
    Returns (command name, N or None, action, status byte or None)."""
    target, sep, action = text.partition("=")
    name, hash_sign, nth = target.partition("#")
    name = name.strip().upper()
    if not sep or name not in COMMAND_NAMES.values():
        raise SystemExit("bad --fault %r: expected CMD[#N]=ACTION with CMD one of %s"
                         % (text, ", ".join(COMMAND_NAMES.values())))
    occurrence = None
    if hash_sign:
        if not nth.isdigit() or int(nth) < 1:
            raise SystemExit("bad --fault %r: N must be a whole number from 1" % text)
        occurrence = int(nth)
    action = action.strip()
    status = None
    if action.startswith("status:"):
        try:
            status = int(action[len("status:"):], 0)
        except ValueError:
            status = -1
        if not 0 <= status <= 255:
            raise SystemExit("bad --fault %r: the status must be a byte, 0..255" % text)
        action = "status"
    elif action == "busy":
        status = ST_BUSY
    if action not in FAULT_ACTIONS:
        raise SystemExit("bad --fault %r: ACTION is one of ignore, busy, status:S, wrong-echo, stale, "
                         "range-mismatch" % text)
    allowed = FAULT_ACTIONS[action]
    if allowed is not None and name not in allowed:
        raise SystemExit("bad --fault %r: %s applies to %s only" % (text, action, ", ".join(allowed)))
    return name, occurrence, action, status


def crc16_ccitt_false(data):
    """CRC-16/CCITT-FALSE: polynomial 0x1021, initial value 0xFFFF, no reflection, no xor-out."""
    crc = 0xFFFF
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            if crc & 0x8000:
                crc = ((crc << 1) ^ 0x1021) & 0xFFFF
            else:
                crc = (crc << 1) & 0xFFFF
    return crc


def control_frame(frame_type, sequence, payload):
    body = struct.pack("<BBHH", CONTROL_VERSION, frame_type, sequence, len(payload)) + payload
    return CONTROL_MAGIC + body + struct.pack("<H", crc16_ccitt_false(body))


def to_f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def baud_table():
    table = {}
    for name in dir(termios):
        if name.startswith("B") and name[1:].isdigit():
            table[getattr(termios, name)] = int(name[1:])
    return table


BAUD_CODES = baud_table()
TCGETS2 = 0x802C542A  # _IOR('T', 0x2A, struct termios2) on Linux
BOTHER = 0o010000


def line_baud(fd):
    """The output baud rate currently set on the tty, as a number (0 when unknown)."""
    try:
        attrs = termios.tcgetattr(fd)
    except termios.error:
        return 0
    code = attrs[5]
    cbaud = attrs[2] & getattr(termios, "CBAUD", 0o010017)
    if cbaud == BOTHER or code not in BAUD_CODES:
        try:
            buf = fcntl.ioctl(fd, TCGETS2, bytes(44))
            return struct.unpack_from("<I", buf, 40)[0]
        except OSError:
            return 0
    return BAUD_CODES[code]


def open_linked_pty(link):
    """A raw, echo-free pty whose master reads without blocking, published at `link` (replaced
    atomically). Returns (master, slave, device path)."""
    master, slave = os.openpty()
    tty.setraw(slave)
    attrs = termios.tcgetattr(slave)
    attrs[3] &= ~termios.ECHO
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    flags = fcntl.fcntl(master, fcntl.F_GETFL)
    fcntl.fcntl(master, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    path = os.ttyname(slave)
    tmp = link + ".tmp%d" % os.getpid()
    try:
        os.unlink(tmp)
    except FileNotFoundError:
        pass
    os.symlink(path, tmp)
    os.replace(tmp, link)
    return master, slave, path


def close_linked_pty(fds, link):
    """Closes the pty's descriptors (None ones skipped) and removes the link to it."""
    for fd in fds:
        if fd is not None:
            try:
                os.close(fd)
            except OSError:
                pass
    try:
        if os.path.islink(link):
            os.unlink(link)
    except OSError:
        pass


def write_pending(fd, out):
    """Writes as much of the bytearray `out` as `fd` takes now and removes it from `out`."""
    while out:
        try:
            n = os.write(fd, out)
        except BlockingIOError:
            return
        except OSError as exc:
            if exc.errno in (errno.EIO, errno.EAGAIN):
                return
            raise
        if n <= 0:
            return
        del out[:n]


# ---------------------------------------------------------------- waveforms

def parse_waveform(text, what):
    """'const:V', 'sine:MEAN,AMP,FREQ_HZ', 'square:LOW,HIGH,FREQ_HZ', 'ramp:FROM,TO,PERIOD_S'
    or 'steps:V1,V2,...@DWELL_S'. Returns a function of time in seconds."""
    kind, _, rest = text.partition(":")
    try:
        if kind == "const":
            value = float(rest)
            return lambda t: value
        if kind == "sine":
            mean, amp, freq = (float(x) for x in rest.split(","))
            return lambda t: mean + amp * math.sin(2.0 * math.pi * freq * t)
        if kind == "square":
            low, high, freq = (float(x) for x in rest.split(","))
            return lambda t: high if math.fmod(t * freq, 1.0) < 0.5 else low
        if kind == "ramp":
            start, stop, period = (float(x) for x in rest.split(","))
            return lambda t: start + (stop - start) * math.fmod(t / period, 1.0)
        if kind == "steps":
            values, _, dwell = rest.partition("@")
            levels = [float(x) for x in values.split(",")]
            dwell_s = float(dwell) if dwell else 1.0
            return lambda t: levels[int(t / dwell_s) % len(levels)]
    except ValueError:
        pass
    raise SystemExit("bad %s waveform: %r" % (what, text))


def parse_per_range(text, what):
    """'X' for all ranges, or '1:X,2:Y,3:Z' (missing ranges get 0)."""
    if ":" not in text:
        value = float(text)
        return {1: value, 2: value, 3: value}
    out = {1: 0.0, 2: 0.0, 3: 0.0}
    for part in text.split(","):
        key, _, value = part.partition(":")
        if key.strip() not in ("1", "2", "3"):
            raise SystemExit("bad %s: %r" % (what, text))
        out[int(key)] = float(value)
    return out


# ---------------------------------------------------------------- simulator

class Meter:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.fault_rng = random.Random((args.seed or 0) * 7919 + 17)
        self.voltage = parse_waveform(args.voltage, "voltage")
        self.current = parse_waveform(args.current, "current")
        self.zero = parse_per_range(args.zero_offset, "zero offset")
        self.noise = parse_per_range(args.noise, "noise")
        self.gain_error = parse_per_range(args.gain_error, "gain error")
        self.guard = bytes.fromhex(args.guard)
        if len(self.guard) != 2:
            raise SystemExit("--guard needs two bytes")
        cal = [float(x) for x in args.calibration.split(",")]
        if len(cal) != 6:
            raise SystemExit("--calibration needs six values")
        self.cal = tuple(to_f32(v) for v in cal)
        self.range_mode = args.range_mode
        self.auto_range = 1
        self.interval_us = 1e6 / args.rate
        self.frame_size = args.frame_size
        self.frame_period = self.frame_size / args.rate
        self.timestamp_us = args.start_timestamp
        self.went_back = False
        self.streaming = True
        self.ignored_left = args.ignore_first
        self.busy_left = args.busy_first
        self.holding = args.hold_until_request
        self.faults = [parse_fault(text) for text in args.fault]
        self.request_counts = {}

        self.log_file = open(args.log, "w", encoding="utf-8") if args.log else None
        self.dump_file = open(args.dump, "w", encoding="utf-8") if args.dump else None
        if self.dump_file:
            self.dump_file.write("frame,timestamp_us,index,range,v_adc,c_adc,ref_adc,valid,corrupted\n")

        self.counts = {
            "frames_generated": 0, "frames_sent": 0, "frames_dropped": 0,
            "samples_sent": 0, "valid_samples_sent": 0, "invalid_samples_sent": 0,
            "frames_corrupted": 0, "noise_bursts": 0, "noise_bytes": 0,
            "requests": 0, "responses": 0, "bytes_received": 0, "garbage_bytes": 0,
        }
        self.out = bytearray()
        self.inbuf = bytearray()
        self.t0 = time.monotonic()
        self.last_baud = None
        self.master = None
        self.slave = None

    # -- log

    def log(self, event, **fields):
        if not self.log_file:
            return
        record = {"t": round(time.monotonic() - self.t0, 6), "event": event}
        record.update(fields)
        self.log_file.write(json.dumps(record) + "\n")
        self.log_file.flush()

    # -- device

    def open_device(self):
        link = self.args.link
        self.master, self.slave, path = open_linked_pty(link)
        self.log("start", device=path, link=link, rate=self.args.rate, frame_size=self.frame_size,
                 seed=self.args.seed, range_mode=self.range_mode, calibration=list(self.cal),
                 guard=self.guard.hex().upper(), start_timestamp_us=self.args.start_timestamp)
        self.check_baud()

    def close_device(self):
        close_linked_pty((self.master, self.slave), self.args.link)
        self.master = self.slave = None

    def check_baud(self):
        baud = line_baud(self.slave)
        if baud != self.last_baud:
            self.last_baud = baud
            self.log("baud", baud=baud)

    # -- ADC stream

    def hardware_range(self, current_ua):
        if self.range_mode in (1, 2, 3):
            return self.range_mode
        # Auto ranging with a little hysteresis, like a real front end.
        r = self.auto_range
        while r < 3 and abs(current_ua / SCALES_UA[r]) > AUTO_RANGE_LIMIT_CODES:
            r += 1
        while r > 1 and abs(current_ua / SCALES_UA[r - 1]) < AUTO_RANGE_LIMIT_CODES * 0.8:
            r -= 1
        self.auto_range = r
        return r

    def make_sample(self, t_s):
        volts = self.voltage(t_s)
        current_ua = self.current(t_s)
        rng = self.hardware_range(current_ua)
        ref = REF_CODE + round(self.rng.gauss(0.0, self.args.ref_noise)) if self.args.ref_noise > 0 else REF_CODE
        noise = self.rng.gauss(0.0, self.noise[rng]) if self.noise[rng] > 0 else 0.0
        delta = current_ua * (1.0 + self.gain_error[rng]) / SCALES_UA[rng] + self.zero[rng] + noise
        c_adc = min(4095, max(0, ref + int(round(delta))))
        v_adc = min(4095, max(0, int(round(volts / VOLT_FACTOR))))
        valid = True
        if self.args.invalid_rate > 0 and self.fault_rng.random() < self.args.invalid_rate:
            valid = False
            kind = self.fault_rng.randrange(4)
            if kind == 0:
                rng = self.fault_rng.choice((0, 4, 255))
            elif kind == 1:
                ref = self.fault_rng.choice((MIN_REF_ADC - 1, MAX_REF_ADC + 1, 0, 4095))
            elif kind == 2:
                v_adc = self.fault_rng.randrange(MAX_VOLT_ADC + 1, 65536)
            else:
                c_adc = self.fault_rng.randrange(MAX_CURRENT_ADC + 1, 65536)
        return rng, v_adc, c_adc, ref, valid

    def make_frame(self, index):
        ts = self.timestamp_us
        first_sample = index * self.frame_size
        samples = []
        for i in range(self.frame_size):
            t_s = (first_sample + i) * self.interval_us / 1e6
            samples.append(self.make_sample(t_s))
        body = b"".join(struct.pack("<BHHH", r, v, c, ref) for r, v, c, ref, _ in samples)
        frame = bytearray(ADC_MAGIC + struct.pack("<QB", ts, self.frame_size) + body)
        corrupted = False
        if self.args.corrupt_rate > 0 and self.fault_rng.random() < self.args.corrupt_rate:
            pos = self.fault_rng.randrange(len(frame))
            frame[pos] ^= 1 << self.fault_rng.randrange(8)
            corrupted = True
        self.timestamp_us = (self.timestamp_us + int(round(self.frame_size * self.interval_us))) % (1 << 64)
        return ts, bytes(frame), samples, corrupted

    def noise_burst(self):
        length = self.fault_rng.randint(1, self.args.noise_len)
        data = bytearray(self.fault_rng.randrange(256) for _ in range(length))
        if self.args.safe_noise:
            # No ADC-frame marker at all, so no look-alike can swallow the frame behind it.
            for i in range(len(data)):
                if data[i] == 0xAA:
                    data[i] = 0xAB
        return bytes(data)

    def emit_frame(self, index):
        ts, frame, samples, corrupted = self.make_frame(index)
        self.counts["frames_generated"] += 1
        elapsed = time.monotonic() - self.t0
        paused = (self.args.pause_at is not None and
                  self.args.pause_at <= elapsed < self.args.pause_at + self.args.pause_for)
        if not self.streaming or paused:
            return
        if len(self.out) > self.args.max_backlog:
            self.counts["frames_dropped"] += 1
            return
        if self.args.noise_rate > 0 and self.fault_rng.random() < self.args.noise_rate:
            burst = self.noise_burst()
            self.out += burst
            self.counts["noise_bursts"] += 1
            self.counts["noise_bytes"] += len(burst)
        self.out += frame
        self.counts["frames_sent"] += 1
        self.counts["samples_sent"] += len(samples)
        if corrupted:
            self.counts["frames_corrupted"] += 1
        valid = sum(1 for s in samples if s[4])
        self.counts["valid_samples_sent"] += valid
        self.counts["invalid_samples_sent"] += len(samples) - valid
        if self.args.max_frames is not None and self.counts["frames_sent"] >= self.args.max_frames:
            self.streaming = False
            self.log("stream_end", **self.counts)
        if self.dump_file:
            lines = []
            for i, (r, v, c, ref, ok) in enumerate(samples):
                lines.append("%d,%d,%d,%d,%d,%d,%d,%d,%d\n" % (
                    index, ts + int(round(i * self.interval_us)), i, r, v, c, ref, int(ok), int(corrupted)))
            self.dump_file.write("".join(lines))
            self.dump_file.flush()  # complete up to the last frame even if the process is killed

    # -- control requests

    def cal_payload(self, values=None, action=None):
        """Six floats: the stored calibration, or the given values; with the fault
        wrong-echo the low range's offset is off by 1 uA."""
        values = list(self.cal if values is None else values)
        if action == "wrong-echo":
            values[1] += 1.0
        return struct.pack("<6f", *values)

    def store_calibration(self, values, action=None):
        """Stores the values, unless the fault stale keeps the old ones (the echo still
        shows the new values)."""
        if action == "stale":
            return
        self.cal = tuple(to_f32(v) for v in values)
        self.log("calibration", values=list(self.cal))

    def range_payload(self, action=None):
        """Range mode and hardware range; wrong-echo reports the next mode, range-mismatch
        the next hardware range."""
        mode = self.range_mode
        hw = self.range_mode if self.range_mode in (1, 2, 3) else self.auto_range
        if action == "wrong-echo":
            mode = (mode + 1) % 4
        if action == "range-mismatch":
            hw = hw % 3 + 1
        return bytes([mode, hw])

    def respond(self, code, sequence, status, body=b""):
        payload = bytes([status]) + body
        self.out += control_frame(code | 0x80, sequence, payload)
        self.counts["responses"] += 1
        self.log("response", command=COMMAND_NAMES.get(code, "0x%02X" % code), code=code,
                 sequence=sequence, status=status, payload=payload.hex().upper())

    def cal_acceptable(self, values):
        for k, b, r in ((values[0], values[1], 1), (values[2], values[3], 2), (values[4], values[5], 3)):
            if not all(math.isfinite(x) for x in (k, b)):
                return False
            if not MIN_GAIN <= k <= MAX_GAIN:
                return False
            if abs(-b / (k * SCALES_UA[r])) > MANUAL_ZERO_LIMIT_LSB:
                return False
        return True

    def take_fault(self, name):
        """Counts a request of this command; returns (action, status, n) of the first --fault
        that applies to it, or None."""
        n = self.request_counts.get(name, 0) + 1
        self.request_counts[name] = n
        for fault_name, occurrence, action, status in self.faults:
            if fault_name == name and (occurrence is None or occurrence == n):
                return action, status, n
        return None

    def handle_request(self, version, code, sequence, payload):
        name = COMMAND_NAMES.get(code, "0x%02X" % code)
        self.counts["requests"] += 1
        self.holding = False
        request = dict(command=name, code=code, sequence=sequence, version=version,
                       payload=payload.hex().upper())
        if self.args.ignore_control:
            self.log("request", ignored=True, **request)
            return
        if self.ignored_left > 0:
            self.ignored_left -= 1
            self.log("request", ignored=True, **request)
            return
        fault = self.take_fault(name) if not code & 0x80 else None
        action = fault[0] if fault else None
        if action == "ignore":
            self.log("request", ignored=True, **request)
            self.log("fault", command=name, sequence=sequence, occurrence=fault[2], action=action)
            return
        self.log("request", ignored=False, **request)
        if code & 0x80:
            return  # a response travelling the wrong way: not for the meter
        if fault:
            self.log("fault", command=name, sequence=sequence, occurrence=fault[2],
                     action=action if fault[1] is None or action == "busy" else "status:%d" % fault[1])
        if version != CONTROL_VERSION:
            self.respond(code, sequence, ST_UNSUPPORTED_VERSION)
            return
        if action in ("busy", "status"):
            self.respond(code, sequence, fault[1])
            return
        if self.args.busy or self.busy_left > 0:
            if self.busy_left > 0:
                self.busy_left -= 1
            self.respond(code, sequence, ST_BUSY)
            return
        if self.args.answer_status is not None:
            self.respond(code, sequence, self.args.answer_status)
            return
        if code == CMD_CAL_GET:
            if payload:
                self.respond(code, sequence, ST_INVALID_LENGTH)
            else:
                self.respond(code, sequence, ST_OK, self.cal_payload(self.cal, action))
        elif code == CMD_RANGE_GET:
            if payload:
                self.respond(code, sequence, ST_INVALID_LENGTH)
            else:
                self.respond(code, sequence, ST_OK, self.range_payload(action))
        elif code == CMD_RANGE_SET:
            if len(payload) != 1:
                self.respond(code, sequence, ST_INVALID_LENGTH)
            elif payload[0] > 3:
                self.respond(code, sequence, ST_INVALID_PARAMETER)
            else:
                self.range_mode = payload[0]
                self.log("range", range_mode=self.range_mode)
                self.respond(code, sequence, ST_OK, self.range_payload(action))
        elif code == CMD_CAL_SET:
            if len(payload) != 24:
                self.respond(code, sequence, ST_INVALID_LENGTH)
                return
            values = struct.unpack("<6f", payload)
            if not self.args.accept_any_calibration and not self.cal_acceptable(values):
                self.respond(code, sequence, ST_INVALID_PARAMETER)
                return
            self.store_calibration(values, action)
            self.respond(code, sequence, ST_OK, self.cal_payload(values, action))
        elif code == CMD_CAL_RESET:
            if len(payload) != 2:
                self.respond(code, sequence, ST_INVALID_LENGTH)
            elif payload != self.guard:
                self.respond(code, sequence, ST_INVALID_PARAMETER)
            else:
                self.store_calibration(NEUTRAL_CAL, action)
                self.respond(code, sequence, ST_OK, self.cal_payload(NEUTRAL_CAL, action))
        elif code == CMD_FW_UPDATE:
            # With the guard the meter reboots into its boot loader and answers nothing;
            # without it the meter stays where it is and refuses the request.
            if len(payload) != 2:
                self.respond(code, sequence, ST_INVALID_LENGTH)
            elif payload != self.guard:
                self.respond(code, sequence, ST_INVALID_PARAMETER)
            else:
                self.log("firmware_update", action=self.args.on_firmware_update)
                self.streaming = False
                if self.args.on_firmware_update == "vanish":
                    self.vanish_pending = True
                elif self.args.on_firmware_update == "boot":
                    self.boot_pending = True
        else:
            self.respond(code, sequence, ST_UNSUPPORTED_COMMAND)

    def parse_requests(self):
        buf = self.inbuf
        while True:
            index = buf.find(CONTROL_MAGIC)
            if index < 0:
                keep = 1 if buf and buf[-1] == CONTROL_MAGIC[0] else 0
                self.counts["garbage_bytes"] += len(buf) - keep
                del buf[:len(buf) - keep]
                return
            if index:
                self.counts["garbage_bytes"] += index
                del buf[:index]
            if len(buf) < 8:
                return
            version, code, sequence, length = struct.unpack_from("<BBHH", buf, 2)
            if length > MAX_CONTROL_PAYLOAD:
                self.counts["garbage_bytes"] += 1
                del buf[:1]
                continue
            total = 10 + length
            if len(buf) < total:
                return
            crc = struct.unpack_from("<H", buf, total - 2)[0]
            if crc16_ccitt_false(bytes(buf[2:total - 2])) != crc:
                self.log("bad_crc", code=code, sequence=sequence, frame=bytes(buf[:total]).hex().upper())
                if not self.args.ignore_control:
                    self.respond(code & 0x7F, sequence, ST_CRC_ERROR)
                self.counts["garbage_bytes"] += 1
                del buf[:1]
                continue
            payload = bytes(buf[8:total - 2])
            del buf[:total]
            self.handle_request(version, code, sequence, payload)

    # -- main loop

    def read_input(self):
        while True:
            try:
                data = os.read(self.master, 4096)
            except BlockingIOError:
                return
            except OSError as exc:
                if exc.errno == errno.EIO:
                    return  # no client has the slave open
                raise
            if not data:
                return
            self.counts["bytes_received"] += len(data)
            self.inbuf += data
            self.parse_requests()

    def write_output(self):
        write_pending(self.master, self.out)

    def run(self):
        self.vanish_pending = False
        self.boot_pending = False
        self.stop_requested = False

        def on_signal(_sig, _frame):
            self.stop_requested = True

        signal.signal(signal.SIGTERM, on_signal)
        signal.signal(signal.SIGINT, on_signal)
        # A parent that blocked these (a thread's mask is inherited) must still be able to stop us.
        signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGTERM, signal.SIGINT})
        self.open_device()
        self.t0 = time.monotonic()
        next_frame = self.t0
        frame_index = 0
        end = self.t0 + self.args.duration
        reason = "duration"
        while True:
            now = time.monotonic()
            if self.stop_requested:
                reason = "signal"
                break
            if now >= end:
                break
            elapsed = now - self.t0
            if self.boot_pending:
                reason = "boot"
                break
            if self.vanish_pending or (self.args.vanish_after is not None and elapsed >= self.args.vanish_after):
                reason = "vanish"
                break
            if (self.args.backwards_at is not None and not self.went_back and elapsed >= self.args.backwards_at):
                self.went_back = True
                self.timestamp_us = max(0, self.timestamp_us - self.args.backwards_by)
                self.log("timestamp_backwards", to_us=self.timestamp_us)
            if self.holding:
                next_frame = now + self.frame_period
            # Frames due now; after a long stall skip ahead instead of bursting.
            due = 0
            while next_frame <= now and due < 20:
                self.emit_frame(frame_index)
                frame_index += 1
                next_frame += self.frame_period
                due += 1
            if next_frame <= now:
                skipped = int((now - next_frame) / self.frame_period) + 1
                for _ in range(skipped):
                    self.make_frame(frame_index)
                    frame_index += 1
                    self.counts["frames_generated"] += 1
                    self.counts["frames_dropped"] += 1
                next_frame += skipped * self.frame_period
            self.check_baud()
            self.write_output()
            timeout = max(0.0, min(next_frame, end) - time.monotonic())
            wlist = [self.master] if self.out else []
            try:
                readable, _, _ = select.select([self.master], wlist, [], timeout)
            except InterruptedError:
                continue
            if readable:
                self.read_input()
                self.write_output()
        if reason == "vanish":
            self.log("vanish", **self.counts)
        self.close_device()
        if reason == "boot":
            reason = BootLoader(self).run(end)
        self.log("stop", reason=reason, **self.counts)
        if self.dump_file:
            self.dump_file.close()
        if self.log_file:
            self.log_file.close()


# ---------------------------------------------------------------- boot loader
#
# --on-firmware-update boot: after FW_UPDATE the meter closes its device, waits
# --reboot-delay seconds and re-creates the same link with its boot loader behind it. The
# boot loader answers at 115,200 baud only, shows its menu on "0", receives an image with
# its own YMODEM receiver on "1" and starts the application on "3". This block shares
# nothing with the client's sender.

BOOT_BAUD = 115200
BOOT_KEYWORD = b"##ZENT_BOOT##"
BOOT_KEYWORD_PERIOD = 0.1
BOOT_MENU = (b"\r\n========== Main Menu ==========\r\n"
             b"  1: Download image (YMODEM)\r\n"
             b"  3: Run application\r\n"
             b"===============================\r\n")
YM_SOH, YM_STX, YM_EOT, YM_ACK, YM_NAK, YM_CAN = 0x01, 0x02, 0x04, 0x06, 0x15, 0x18
YM_C = 0x43
YM_C_PERIOD = 1.0            # the receiver repeats its 'C' until block 0 comes
YM_FIRST_C_DELAY = 0.1       # after "1", before the first 'C'
YM_NAK_PERIOD = 0.05         # a rejected block is asked for again this often ...
YM_NAK_REPEATS = 60          # ... this many times, then the receiver gives up
YM_STALL_ACKS = 400          # stall fault: acknowledgements sent ahead
YM_IDLE_LIMIT = 15.0         # nothing received for this long during a transfer: give up
LINE_BYTE_S = 10.0 / BOOT_BAUD   # one byte on the wire at 115,200 baud (8N1)


def parse_boot_faults(items):
    """--boot-fault values: nak-eot, nak-block=N, cancel=N, garbage=N, stall=N, no-c."""
    faults = {}
    for item in items or ():
        name, _, value = item.partition("=")
        if name in ("nak-eot", "no-c") and not value:
            faults[name] = True
        elif name in ("nak-block", "cancel", "garbage", "stall") and value.isdigit() and int(value) > 0:
            faults[name] = int(value)
        else:
            raise SystemExit("bad --boot-fault: %r" % item)
    return faults


class YmodemReceiver:
    """YMODEM batch receiver (CRC mode, 128- and 1024-byte blocks), fed byte chunks.

    Answers through send(bytes); log(event, **fields) records its steps. The image is
    trimmed to the size in block 0 and handed to on_image(name, data).
    """

    def __init__(self, send, log, faults, on_image):
        self.send = send
        self.log = log
        self.faults = faults
        self.on_image = on_image
        self.buf = bytearray()
        self.state = "handshake"      # handshake, data, eot2, final, done, failed
        self.name = None
        self.size = None
        self.data = bytearray()
        self.expected = 1
        self.blocks = 0
        self.eots = 0
        self.next_c = time.monotonic() + YM_FIRST_C_DELAY
        self.naks_left = 0
        self.next_nak = 0.0
        self.last_input = time.monotonic()
        self.garbage_pending = faults.get("garbage", 0)
        self.stalled = False          # stall fault: the boot loader reads no more input

    def finished(self):
        return self.state in ("done", "failed")

    def fail(self, reason, **fields):
        self.state = "failed"
        self.log("ymodem_end", result="failed", reason=reason, blocks=self.blocks, **fields)

    def deadline(self):
        """When tick() wants to run next (monotonic seconds), or None."""
        if self.finished():
            return None
        times = [self.last_input + YM_IDLE_LIMIT]
        if self.naks_left:
            times.append(self.next_nak)
        elif self.state in ("handshake", "final") and not self.faults.get("no-c"):
            times.append(self.next_c)
        return min(times)

    def tick(self, now):
        if self.finished():
            return
        if self.naks_left and now >= self.next_nak:
            self.send(bytes([YM_NAK]))
            self.naks_left -= 1
            self.next_nak = now + YM_NAK_PERIOD
            if not self.naks_left:
                self.fail("block rejected", block=self.blocks + 1)
            return
        if self.state in ("handshake", "final") and not self.faults.get("no-c") and now >= self.next_c:
            if self.garbage_pending:
                self.send(bytes((0x61 + i % 26) for i in range(self.garbage_pending)))  # a..z: no 'C' among them
                self.log("ymodem_garbage", count=self.garbage_pending)
                self.garbage_pending = 0
            self.send(bytes([YM_C]))
            self.next_c = now + YM_C_PERIOD
        if now - self.last_input >= YM_IDLE_LIMIT:
            self.fail("idle")

    def feed(self, chunk, now):
        if self.finished() or not chunk:
            return
        self.last_input = now
        self.buf += chunk
        while self.buf and not self.finished():
            first = self.buf[0]
            if first in (YM_SOH, YM_STX):
                total = 133 if first == YM_SOH else 1029
                if len(self.buf) < total:
                    return
                packet = bytes(self.buf[:total])
                del self.buf[:total]
                self.packet(packet)
            elif first == YM_EOT:
                del self.buf[:1]
                self.eot()
            elif first == YM_CAN:
                if len(self.buf) < 2:
                    return
                if self.buf[1] == YM_CAN:
                    del self.buf[:2]
                    self.fail("cancelled by sender")
                    return
                del self.buf[:1]
            else:
                del self.buf[:1]
                self.log("ymodem_stray", byte=first)

    def packet(self, packet):
        seq, comp = packet[1], packet[2]
        data, crc = packet[3:-2], (packet[-2] << 8) | packet[-1]
        if (seq ^ comp) != 0xFF or binascii.crc_hqx(data, 0) != crc:
            self.log("ymodem_bad_block", seq=seq, header=packet[0])
            self.send(bytes([YM_NAK]))
            return
        if self.state == "handshake":
            self.header(seq, data)
        elif self.state == "data":
            self.data_block(seq, data)
        elif self.state == "final":
            if seq != 0:
                self.send(bytes([YM_NAK]))
                return
            self.send(bytes([YM_ACK]))
            self.state = "done"
            image = bytes(self.data[:self.size])
            self.log("ymodem_end", result="ok", name=self.name, size=self.size, blocks=self.blocks,
                     received=len(self.data))
            self.on_image(self.name, image)
        else:
            self.log("ymodem_unexpected_block", seq=seq, state=self.state)

    def header(self, seq, data):
        if seq != 0:
            self.send(bytes([YM_NAK]))
            return
        name, _, rest = bytes(data).partition(b"\x00")
        digits = rest.split(b"\x00", 1)[0].split(b" ", 1)[0]
        if not name or not digits.isdigit():
            self.log("ymodem_bad_header", data=bytes(data[:40]).hex())
            self.send(bytes([YM_CAN, YM_CAN]))
            self.fail("bad header")
            return
        self.name = name.decode("utf-8", "replace")
        self.size = int(digits)
        self.log("ymodem_header", name=self.name, size=self.size, name_hex=name.hex())
        self.state = "data"
        self.send(bytes([YM_ACK, YM_C]))

    def data_block(self, seq, data):
        number = self.blocks + 1
        if seq == (self.expected - 1) & 0xFF and self.blocks:
            self.send(bytes([YM_ACK]))  # a repeated block: already stored
            return
        if seq != self.expected & 0xFF:
            self.log("ymodem_out_of_order", seq=seq, expected=self.expected & 0xFF)
            self.send(bytes([YM_CAN, YM_CAN]))
            self.fail("out of order", block=number)
            return
        if self.faults.get("cancel") == number:
            self.log("ymodem_fault", fault="cancel", block=number)
            self.send(bytes([YM_CAN, YM_CAN]))
            self.fail("cancelled by receiver", block=number)
            return
        if self.faults.get("stall") == number:
            # Acknowledges this block and the next ones in advance, then stops reading: the
            # sender's writes fill the line until they block.
            self.log("ymodem_fault", fault="stall", block=number)
            self.send(bytes([YM_ACK]) * YM_STALL_ACKS)
            self.stalled = True
            self.state = "failed"
            return
        if self.faults.get("nak-block") == number:
            self.log("ymodem_fault", fault="nak-block", block=number)
            self.send(bytes([YM_NAK]))
            self.naks_left = YM_NAK_REPEATS - 1
            self.next_nak = time.monotonic() + YM_NAK_PERIOD
            return
        self.data += data
        self.blocks += 1
        self.expected += 1
        self.send(bytes([YM_ACK]))

    def eot(self):
        if self.state not in ("data", "eot2"):
            self.log("ymodem_unexpected_eot", state=self.state)
            return
        self.eots += 1
        if self.eots == 1 and self.faults.get("nak-eot"):
            self.log("ymodem_fault", fault="nak-eot")
            self.send(bytes([YM_NAK]))
            self.state = "eot2"
            return
        self.log("ymodem_eot", count=self.eots, blocks=self.blocks)
        self.send(bytes([YM_ACK, YM_C]))
        self.state = "final"
        self.next_c = time.monotonic() + YM_C_PERIOD


class BootLoader:
    """The meter's boot loader on a fresh pty behind the same link."""

    def __init__(self, meter):
        self.meter = meter
        self.args = meter.args
        self.faults = parse_boot_faults(self.args.boot_fault)
        self.master = self.slave = None
        self.out = bytearray()
        self.last_baud = None
        self.input_baud = None
        self.keyword_on = self.args.boot_mode == "keyword"
        self.next_keyword = 0.0
        self.receiver = None
        self.next_line_byte = 0.0     # pacing: when the next input byte has crossed the wire
        self.line_idle = True         # pacing: every input byte so far has been taken
        self.image_path = self.args.boot_image or os.path.join(
            os.path.dirname(os.path.abspath(self.args.link)), "image.bin")

    def log(self, event, **fields):
        self.meter.log(event, **fields)

    def open(self):
        link = self.args.link
        self.master, self.slave, path = open_linked_pty(link)
        self.last_baud = self.idle_baud = line_baud(self.slave)
        self.session_baud = None
        self.log("boot", device=path, link=link, mode=self.args.boot_mode, baud=self.last_baud,
                 faults=self.faults, pace=self.args.boot_pace, image=self.image_path)
        if self.args.boot_banner:
            self.out += self.args.boot_banner.encode("utf-8")

    def close(self):
        close_linked_pty((self.master, self.slave), self.args.link)
        self.master = self.slave = None

    def send(self, data):
        self.out += data

    def baud(self):
        """The rate of the client's bytes. A pty carries no rate: the client's setting is read
        from the line. Closing the port restores the line's idle setting, possibly before
        its last bytes are read here, so while the line is idle the rate last set counts."""
        baud = line_baud(self.slave)
        if baud != self.last_baud:
            self.last_baud = baud
            self.log("baud", baud=baud)
        if baud != self.idle_baud:
            self.session_baud = baud
        return self.session_baud if baud == self.idle_baud else baud

    def save_image(self, name, data):
        tmp = self.image_path + ".part"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, self.image_path)
        self.log("image_saved", path=self.image_path, name=name, size=len(data),
                 sha256=hashlib.sha256(data).hexdigest())
        self.send(BOOT_MENU)

    def menu_byte(self, byte):
        self.log("menu", byte=chr(byte) if 0x20 <= byte < 0x7F else "\\x%02x" % byte, baud=self.input_baud)
        if self.args.boot_mode == "none":
            return
        if byte == 0x30:      # "0": the menu
            self.keyword_on = False
            self.send(BOOT_MENU)
        elif byte == 0x31:    # "1": receive an image
            self.keyword_on = False
            self.log("ymodem_start", baud=self.input_baud)
            self.receiver = YmodemReceiver(self.send, self.log, self.faults, self.save_image)
        elif byte == 0x33:    # "3": start the application
            self.log("run_application", baud=self.input_baud)

    def take_input(self, data, now):
        self.input_baud = self.baud()
        if self.input_baud != BOOT_BAUD:
            self.log("boot_ignored", baud=self.input_baud, size=len(data), data=data[:64].hex())
            return
        for i, byte in enumerate(data):
            if self.receiver is not None and not self.receiver.finished():
                self.receiver.feed(data[i:], now)   # the rest belongs to the transfer
                return
            self.menu_byte(byte)

    def read_count(self, now):
        """How many input bytes may be read now (pacing); None: all."""
        if not self.args.boot_pace:
            return None
        if self.line_idle:
            # The first byte after a pause starts crossing the wire now: no credit for idling.
            self.next_line_byte = max(self.next_line_byte, now)
            self.line_idle = False
        if now < self.next_line_byte:
            return 0
        return int((now - self.next_line_byte) / LINE_BYTE_S) + 1

    def stalled(self):
        return self.receiver is not None and self.receiver.stalled

    def read_input(self, now):
        if self.stalled():
            return
        while True:
            limit = self.read_count(now)
            if limit is not None and limit <= 0:
                return
            try:
                data = os.read(self.master, 4096 if limit is None else min(limit, 4096))
            except BlockingIOError:
                return
            except OSError as exc:
                if exc.errno == errno.EIO:
                    return
                raise
            if not data:
                return
            if limit is not None:
                self.next_line_byte += len(data) * LINE_BYTE_S
                self.line_idle = self.pending_input() == 0
            self.meter.counts["bytes_received"] += len(data)
            self.take_input(data, now)
            if limit is not None:
                return

    def pending_input(self):
        try:
            buf = fcntl.ioctl(self.master, termios.FIONREAD, b"\0\0\0\0")
            return struct.unpack("i", buf)[0]
        except OSError:
            return 0

    def write_output(self):
        write_pending(self.master, self.out)

    def run(self, end):
        """Reboots and serves the boot loader until `end` (monotonic) or a signal."""
        self.log("reboot", delay=self.args.reboot_delay)
        stop_at = time.monotonic() + self.args.reboot_delay
        while time.monotonic() < min(stop_at, end) and not self.meter.stop_requested:
            time.sleep(0.01)
        self.open()
        reason = "duration"
        while True:
            now = time.monotonic()
            if self.meter.stop_requested:
                reason = "signal"
                break
            if now >= end:
                break
            if self.keyword_on and now >= self.next_keyword:
                self.send(BOOT_KEYWORD)
                self.next_keyword = now + BOOT_KEYWORD_PERIOD
            if self.receiver is not None:
                self.receiver.tick(now)
            self.baud()
            self.write_output()
            wake = [end]
            if self.keyword_on:
                wake.append(self.next_keyword)
            if self.receiver is not None and self.receiver.deadline() is not None:
                wake.append(self.receiver.deadline())
            if self.args.boot_pace:
                pending = self.pending_input()
                if pending:
                    # Wake when everything pending has crossed the wire (or soon, to answer).
                    due = max(self.next_line_byte, now) + pending * LINE_BYTE_S
                    wake.append(min(due, now + 0.01))
            timeout = max(0.0, min(wake) - time.monotonic())
            wlist = [self.master] if self.out else []
            rlist = [] if self.stalled() or (self.args.boot_pace and self.pending_input()) else [self.master]
            try:
                readable, _, _ = select.select(rlist, wlist, [], min(timeout, 0.05))
            except InterruptedError:
                continue
            if readable or (self.args.boot_pace and not rlist and not self.stalled()):
                self.read_input(time.monotonic())
                self.write_output()
        self.close()
        return reason


def add_boot_options(p):
    p.add_argument("--reboot-delay", type=float, default=0.3,
                   help="with --on-firmware-update boot: seconds without a device before the boot loader")
    p.add_argument("--boot-mode", choices=("keyword", "silent", "none"), default="keyword",
                   help="boot loader: repeat its keyword until '0', answer '0' only, or never answer")
    p.add_argument("--boot-banner", help="text the boot loader prints once when it starts")
    p.add_argument("--boot-fault", action="append", metavar="FAULT",
                   help="receiver fault: nak-eot, nak-block=N, cancel=N, garbage=N, stall=N, no-c (repeatable)")
    p.add_argument("--boot-pace", action="store_true",
                   help="the boot loader takes its input at 115,200 baud (11,520 bytes/s)")
    p.add_argument("--boot-image", help="where the received image is saved (default: image.bin beside --link)")


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--link", required=True, help="symlink to create for the device path")
    p.add_argument("--log", help="JSON-lines log file")
    p.add_argument("--dump", help="CSV file with one line per sample sent")
    p.add_argument("--duration", type=float, default=30.0, help="seconds before exiting (at most 3600)")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--rate", type=float, default=10000.0, help="samples per second")
    p.add_argument("--frame-size", type=int, default=100, help="samples per ADC frame, 1..100")
    p.add_argument("--start-timestamp", type=int, default=1000000, help="first frame timestamp, us")
    p.add_argument("--voltage", default="const:5.0", help="voltage waveform, volts")
    p.add_argument("--current", default="sine:200,100,50", help="current waveform, microamperes")
    p.add_argument("--zero-offset", default="0", help="zero offset in LSB, 'X' or '1:X,2:Y,3:Z'")
    p.add_argument("--noise", default="0", help="current noise sigma in LSB, 'X' or '1:X,2:Y,3:Z'")
    p.add_argument("--gain-error", default="0", help="relative gain error per range")
    p.add_argument("--ref-noise", type=float, default=0.0, help="reference code noise sigma in LSB")
    p.add_argument("--range-mode", type=int, default=0, choices=(0, 1, 2, 3))
    p.add_argument("--calibration", default="1,0,1,0,1,0", help="stored calibration k,b,k,b,k,b")
    p.add_argument("--guard", default=DEFAULT_GUARD, help="COMMAND_GUARD, two bytes in hex")
    p.add_argument("--accept-any-calibration", action="store_true",
                   help="store CAL_SET values without the firmware's bounds check")
    # Faults.
    p.add_argument("--ignore-control", action="store_true", help="never answer control requests")
    p.add_argument("--ignore-first", type=int, default=0, help="leave the first N requests unanswered")
    p.add_argument("--busy", action="store_true", help="answer every request with BUSY")
    p.add_argument("--busy-first", type=int, default=0, help="answer the first N requests with BUSY")
    p.add_argument("--answer-status", type=int, help="answer every request with this status byte")
    p.add_argument("--fault", action="append", default=[], metavar="CMD[#N]=ACTION",
                   help="fault of one command (every request, or its N-th): ignore, busy, status:S, "
                        "wrong-echo, stale, range-mismatch; may be repeated")
    p.add_argument("--corrupt-rate", type=float, default=0.0, help="chance per frame of one flipped bit")
    p.add_argument("--noise-rate", type=float, default=0.0, help="chance per frame of a noise burst before it")
    p.add_argument("--noise-len", type=int, default=16, help="longest noise burst, bytes")
    p.add_argument("--safe-noise", action="store_true", help="noise bursts never hold an ADC marker")
    p.add_argument("--invalid-rate", type=float, default=0.0, help="chance per sample of an invalid sample")
    p.add_argument("--pause-at", type=float, help="stop streaming at this second")
    p.add_argument("--pause-for", type=float, default=1.0, help="length of the pause, seconds")
    p.add_argument("--backwards-at", type=float, help="at this second, step the timestamps back")
    p.add_argument("--backwards-by", type=int, default=500000, help="size of the step back, us")
    p.add_argument("--vanish-after", type=float, help="close the device after this many seconds")
    p.add_argument("--on-firmware-update", choices=("halt", "vanish", "boot"), default="halt",
                   help="after FW_UPDATE: stop streaming, close the device, or reboot into the boot loader")
    add_boot_options(p)
    p.add_argument("--max-backlog", type=int, default=2048,
                   help="unsent bytes above which new frames are dropped")
    p.add_argument("--max-frames", type=int,
                   help="stop streaming after this many frames sent (logs stream_end; the device stays)")
    p.add_argument("--hold-until-request", action="store_true",
                   help="send no frame before the first control request arrives")
    args = p.parse_args(argv)
    if not 1 <= args.frame_size <= MAX_ADC_SAMPLE_COUNT:
        p.error("--frame-size must be 1..100")
    if not 0 < args.rate <= 1e6:
        p.error("--rate must be in (0, 1e6]")
    if not 0 < args.duration <= 3600:
        p.error("--duration must be in (0, 3600]")
    if args.answer_status is not None and not 0 <= args.answer_status <= 255:
        p.error("--answer-status must be a byte, 0..255")
    parse_boot_faults(args.boot_fault)
    if not 0 <= args.reboot_delay <= 60:
        p.error("--reboot-delay must be in [0, 60]")
    Meter(args).run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
