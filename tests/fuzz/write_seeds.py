#!/usr/bin/env python3
"""Writes the key decoder fuzz target's seed corpus into tests/fuzz/corpus:
real key sequences, late answers, kitty forms and strings split at odd
points, as scripts in the form key_decoder_check.hpp reads. Run it again
after changing a seed; its output is committed."""
import pathlib

ESC = b"\x1b"
CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"


class Script:
    def __init__(self):
        self.data = bytearray()

    def _header(self, op, step):
        assert 0 <= step <= 62
        self.data.append(step << 2 | op)

    def feed(self, chunk, step=0):
        assert len(chunk) <= 255
        self._header(0, step)
        self.data += bytes([len(chunk)]) + chunk
        return self

    def late(self, chunk, back, step=0):
        self._header(1, step)
        self.data += bytes([back, len(chunk)]) + chunk
        return self

    def tick(self, step=0):
        self._header(2, step)
        return self

    def near(self, offset):
        self._header(3, 0)
        self.data.append(offset & 0xFF)
        return self

    def wait(self, ms):
        while ms > 0:
            self.tick(min(ms, 62))
            ms -= min(ms, 62)
        return self

    def pieces(self, chunks, step=10):
        for chunk in chunks:
            self.feed(chunk, step)
        return self


def whole(chunk):
    return Script().feed(chunk)


def split(chunk, *cuts, step=10):
    bounds = [0, *cuts, len(chunk)]
    return Script().pieces([chunk[a:b] for a, b in zip(bounds, bounds[1:])], step)


def each_byte(chunk, step=10):
    return Script().pieces([bytes([b]) for b in chunk], step)


def long_feed(chunk):
    script = Script()
    for at in range(0, len(chunk), 255):
        script.feed(chunk[at:at + 255], 1)
    return script


SEEDS = {
    # typed keys
    "plain_typing": whole(b"hello, World 0~"),
    "control_keys": whole(b"\r\n\t\x7f\b\x01\x03\x00\x1a\x1c\x1f"),
    "arrows_csi_and_ss3": whole(ESC + b"[A" + ESC + b"OB" + ESC + b"[C" + ESC + b"OD"),
    "arrows_byte_by_byte": each_byte(ESC + b"[A" + ESC + b"OB"),
    "editing_keys": whole(ESC + b"[H" + ESC + b"[F" + ESC + b"[2~" + ESC + b"[3~"
                          + ESC + b"[5~" + ESC + b"[6~" + ESC + b"[Z"),
    "function_keys_linux": split(ESC + b"[[A" + ESC + b"[[E", 2, 5),
    "function_keys_xterm": whole(ESC + b"OP" + ESC + b"[15~" + ESC + b"[21~" + ESC + b"[24~"),
    "modifiers_xterm": split(ESC + b"[1;5D" + ESC + b"[5;5~" + ESC + b"O5D" + ESC + b"[1;6P", 4, 9),
    "modifiers_rxvt": whole(ESC + b"Od" + ESC + b"[7^" + ESC + b"[2$" + ESC + b"[3@" + ESC + b"[a"),
    "keypad_application": whole(ESC + b"OM" + ESC + b"Op" + ESC + b"Oy" + ESC + b"Oj"),
    "alt_letters": whole(ESC + b"q" + ESC + b"M" + ESC + b"1" + ESC + b";" + ESC + b"\xc3\xa9"),
    "utf8_split": split(b"\xc3\xa9\xe2\x96\x91\xf0\x9f\x98\x80", 1, 3, 4, 7),
    "utf8_broken": whole(b"\xc3(\xe2\x96x\xa9z\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xff"),
    "ctrl_c_among_keys": whole(b"a\x03" + ESC + b"[1\x03c"),
    # Esc and its timeout
    "lone_esc": Script().feed(ESC).near(-1).near(0),
    "esc_esc_arrow": split(ESC + ESC + b"[A", 1, 2),
    "esc_then_bracket_under_timeout": Script().feed(ESC).feed(b"[A", 49),
    "esc_then_bracket_at_timeout": Script().feed(ESC).feed(b"[A", 50),
    "esc_bracket_timeout": Script().feed(ESC + b"[").near(0).feed(b"A"),
    "pending_states_ticked_at_deadline": Script().feed(ESC + b"O").near(-1).near(0)
        .feed(ESC + b"P").near(1).feed(ESC + b"]").near(0).feed(b"\xe2\x96").near(0)
        .feed(ESC + b"[1;5").near(0).feed(b"D"),
    "esc_read_late_then_arrow": Script().wait(200).late(ESC, 200).late(b"[B", 59, 60),
    "esc_read_late_then_pause": Script().wait(200).late(ESC, 200).wait(60).late(b"[B", 40),
    "long_pause": Script().feed(ESC).tick(62).tick(62).feed(b"a", 63 - 1).feed(ESC + b"[", 1),
    # answers that come late
    "da1_da2_decrpm": split(ESC + b"[?64;1;2;6;9;15c" + ESC + b"[>41;388;0c"
                            + ESC + b"[?2026;2$y", 7, 20),
    "xtversion_dcs": split(b"x" + ESC + b"P>|XTerm(388)" + ESC + b"\\y", 3, 15),
    "xtgettcap_dcs": whole(ESC + b"P1+r524742=382f382f38" + ESC + b"\\" + ESC + b"P0+r5443"
                           + ESC + b"\\"),
    "osc_colour_bel_and_st": split(ESC + b"]11;rgb:0000/0000/0000\x07" + ESC
                                   + b"]10;rgb:ffff/ffff/ffff" + ESC + b"\\", 9, 30),
    "osc_with_utf8": whole(ESC + b"]l\xc3\xa9t\xc3\xa9" + ESC + b"\\"),
    "apc_pm_sos": whole(ESC + b"_Gi=1;OK" + ESC + b"\\" + ESC + b"^note" + ESC + b"\\"
                        + ESC + b"Xstart" + ESC + b"\\"),
    "cursor_position_and_f3": whole(ESC + b"[24;80R" + ESC + b"[1;5R" + ESC + b"[1;9R"),
    "focus_and_paste": whole(ESC + b"[I" + ESC + b"[O" + ESC + b"[200~hi" + ESC + b"[201~"),
    "mouse_x10_and_sgr": whole(ESC + b"[M !\"" + ESC + b"[M\x7f\xff\x80" + ESC + b"[<0;10;20M"),
    # kitty's keys
    "kitty_esc": split(ESC + b"[27u" + ESC + b"[27;2u" + ESC + b"[27;65u", 3),
    "kitty_ctrl_alt": whole(ESC + b"[97;5u" + ESC + b"[99;5u" + ESC + b"[113;3u"
                            + ESC + b"[97:65;2u"),
    "kitty_release_repeat": whole(ESC + b"[97;5:1u" + ESC + b"[97;5:2u" + ESC + b"[97;5:3u"
                                  + ESC + b"[1;5:3D"),
    "kitty_flags_answer": whole(ESC + b"[?1u" + b"z"),
    "modify_other_keys": whole(ESC + b"[27;5;97~" + ESC + b"[27;3;120~" + ESC + b"[27;2;9~"),
    # strings cut short, split and overlong
    "string_st_split_by_timeout": Script().feed(ESC + b"]2;x" + ESC).feed(b"\\", 60),
    "string_cut_by_control": whole(ESC + b"]11;rgb\x03z" + ESC + b"P>|XTerm\x07z"
                                   + ESC + b"]2;x" + ESC + b"\r"),
    "string_esc_restarts": whole(ESC + b"]11;rgb" + ESC + b"[A" + ESC + b"P1+r" + ESC + ESC
                                 + b"\\"),
    "string_split_at_every_byte": each_byte(ESC + b"P1$r0;1m" + ESC + b"\\q"),
    "string_at_its_bound": long_feed(ESC + b"]" + b"a" * 510 + ESC + b"\\" + b"q"),
    "runaway_string": long_feed(ESC + b"P1+r" + b"f" * 600 + b"\r"),
    "runaway_csi": long_feed(ESC + b"[" + b"1;" * 100 + b"q"),
}


def main():
    CORPUS.mkdir(exist_ok=True)
    for name, script in SEEDS.items():
        (CORPUS / name).write_bytes(bytes(script.data))
    print(f"{len(SEEDS)} seeds in {CORPUS}")


if __name__ == "__main__":
    main()
