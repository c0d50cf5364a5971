#!/usr/bin/env python3
"""The waveform checker finds what it is there to find: small hand-made waveforms and
decodes, each with one fault, and the sound one next to them."""

import importlib.machinery
import importlib.util
import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean

HERE = os.path.dirname(os.path.abspath(__file__))
loader = importlib.machinery.SourceFileLoader("check_waveform",
                                              os.path.join(HERE, "check-waveform"))
spec = importlib.util.spec_from_loader("check_waveform", loader)
check = importlib.util.module_from_spec(spec)
loader.exec_module(check)

US = 1000


def byte_cells(t, bits, cell=10 * US, sda_at=2500, scl_high_at=5000):
    """Edges of bit cells from t: SCL low, SDA = bit, SCL high."""
    edges = []
    for i, bit in enumerate(bits):
        c = t + i * cell
        edges += [(c, "scl", 0), (c + sda_at, "sda", bit), (c + scl_high_at, "scl", 1)]
    return edges, t + len(bits) * cell


def transfer(sr_sda_fall=12500, sda_at=2500):
    """A start, one address byte, a repeated start whose SDA falls `sr_sda_fall` ns into its
    20 us, one more byte, and a stop; as a VCD body of edges."""
    edges = [(5 * US, "sda", 0)]
    cells, t = byte_cells(10 * US, [1, 0, 1, 0, 0, 0, 0, 0, 0], sda_at=sda_at)
    edges += cells
    edges += [(t, "scl", 0), (t + 2500, "sda", 1), (t + 5000, "scl", 1),
              (t + sr_sda_fall, "sda", 0)]
    cells, t = byte_cells(t + 20 * US, [1, 0, 1, 0, 0, 0, 0, 1, 1])
    edges += cells
    edges += [(t, "scl", 0), (t + 2500, "sda", 0), (t + 5000, "scl", 1), (t + 10 * US, "sda", 1)]
    return edges


def write_vcd(directory, edges):
    path = os.path.join(directory, "w.vcd")
    code = {"scl": "!", "sda": '"'}
    lines = ["$timescale 1 ns $end", "$scope module smbus0 $end", "$var wire 1 ! scl $end",
             '$var wire 1 " sda $end', "$upscope $end", "$enddefinitions $end", "#0", "1!", '1"']
    last = {"scl": 1, "sda": 1}
    for t, wire, level in sorted(edges, key=lambda e: e[0]):
        if last[wire] == level:
            continue
        last[wire] = level
        lines += [f"#{t}", f"{level}{code[wire]}"]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


class TimingTest(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.directory = scratch.name

    def test_a_sound_transfer_passes_and_reports_its_smallest_figures(self):
        seen = check.timing(write_vcd(self.directory, transfer()))
        self.assertEqual(seen["tSU:STA"], 7500)
        self.assertEqual(seen["tHD:DAT"], 2500)

    def test_each_short_figure_is_named(self):
        cases = [
            ("tSU:STA", transfer(sr_sda_fall=7500)),  # SDA falls 2.5 us after SCL rises
            ("tHD:STA", transfer(sr_sda_fall=17500)),  # and SCL falls 2.5 us after it
            ("tSU:DAT", transfer(sda_at=4900)),  # data set 100 ns before SCL rises
            ("tHD:DAT", transfer(sda_at=100)),  # data changed 100 ns after SCL fell
        ]
        for name, edges in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(check.Failure, name):
                    check.timing(write_vcd(self.directory, edges))

    def test_a_phase_not_ending_at_its_event_time_is_found(self):
        path = write_vcd(self.directory, transfer())
        events = [{"phase": "start", "time_ns": 100 * US},
                  {"phase": "restart", "time_ns": 200 * US},
                  {"phase": "stop", "time_ns": 220 * US}]
        with self.assertRaisesRegex(check.Failure, "restart event at 200000 ns"):
            check.timing(path, events)
        events[1]["time_ns"] = 210 * US
        check.timing(path, events)


class PecTest(unittest.TestCase):
    # A word read from 0x18 with a PEC the device appended.
    DECODED = ["Start", "Address write: 18", "ACK", "Data write: 05", "ACK", "Start repeat",
               "Address read: 18", "ACK", "Data read: 84", "ACK", "Data read: 02", "ACK",
               "Data read: 7E", "NACK", "Stop"]
    EVENTS = [{"phase": "start"}, {"phase": "write"}, {"phase": "restart"}, {"phase": "read"},
              {"phase": "read"}, {"phase": "pec-checked", "ack": True}, {"phase": "stop"}]

    def test_the_pec_is_recomputed_from_the_decoded_bytes(self):
        self.assertEqual(check.crc8([0x30, 0x05, 0x31, 0x84, 0x02]), 0x7E)
        self.assertEqual(check.check_pec(self.DECODED, self.EVENTS), 1)

    def test_a_wrong_pec_on_the_wire_is_found(self):
        decoded = [("Data read: 7F" if d == "Data read: 7E" else d) for d in self.DECODED]
        with self.assertRaisesRegex(check.Failure, "PEC on the wire 0x7F"):
            check.check_pec(decoded, self.EVENTS)

    def test_a_model_claiming_a_bad_pec_matched_is_found(self):
        decoded = [("Data read: 7F" if d == "Data read: 7E" else d) for d in self.DECODED]
        events = [dict(e) for e in self.EVENTS]
        events[5]["ack"] = False
        self.assertEqual(check.check_pec(decoded, events), 1)
        with self.assertRaisesRegex(check.Failure, "did not match"):
            check.check_pec(self.DECODED, events)


class CompareTest(unittest.TestCase):
    def test_the_first_difference_is_shown(self):
        expected = check.expected_items([
            {"phase": "start", "byte": 0x30, "ack": True},
            {"phase": "pec-checked", "byte": 0x7E, "ack": True},
            {"phase": "abandoned"}, {"phase": "stop"}])
        self.assertEqual(expected, ["Start", "Address write: 18", "ACK", "Data read: 7E",
                                    "NACK", "Stop"])
        decoded = list(expected)
        decoded[4] = "ACK"
        with self.assertRaisesRegex(check.Failure, "at item 4"):
            check.compare(decoded, expected)


if __name__ == "__main__":
    unittest.main()
