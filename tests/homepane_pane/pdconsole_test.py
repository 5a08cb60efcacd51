#!/usr/bin/env python3
"""The pane end to end: homepane registered with ostrel-regsvr, a seeded profile database, and
pdconsole's scripted mode. Usage: pdconsole_test.py BIN_DIR LIB_DIR"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BIN, LIB = sys.argv[1], sys.argv[2]
LAUNCH = "LaunchEvent\t{}\t{}\t\t0"
HOSTILE = [
    'quote " and \'single\' and back\\slash',
    "</script><script>alert(1)</script>",
    "'); alert(1); //",
    "<b>bold</b><img src=x onerror=alert(1)>",
    "ampersand & and an entity &amp; stay as written",
]


def utf16_hex(text):
    return (text.encode("utf-16-le") + b"\0\0").hex() if text else ""


class PaneEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="homepane-e2e-")
        cls.env = dict(os.environ,
                       OSTREL_MACHINE_HIVE=os.path.join(cls.tmp, "machine.hive"),
                       OSTREL_USER_HIVE=os.path.join(cls.tmp, "user.hive"),
                       OSTREL_PROFILE_DB=os.path.join(cls.tmp, "profiles.db"))
        subprocess.run([os.path.join(BIN, "ostrel-regsvr"), os.path.join(LIB, "homepane.so")],
                       env=cls.env, check=True, capture_output=True, timeout=60)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def profiles(self, *args, check=True):
        return subprocess.run([os.path.join(BIN, "ostrel-profiles"), *args], env=self.env,
                              check=check, capture_output=True, text=True, timeout=30)

    def console(self, *args, code=0):
        r = subprocess.run([os.path.join(BIN, "pdconsole"), *args], env=self.env,
                           capture_output=True, text=True, timeout=90)
        self.assertEqual(r.returncode, code, r.stderr)
        return r.stdout.splitlines()

    def dump(self, category, app, *steps):
        lines = self.console("--category", str(category), "--app", app, *steps, "--dump")
        return json.loads(lines[-1]), lines[:-1]

    def test_start_page_activation(self):
        for active, text in (("1", "Deactivate OSTREL"), ("0", "Activate OSTREL")):
            self.profiles("set-active", active)
            page, _ = self.dump(14, "<start/>")
            self.assertEqual(page["STATUS"], text)
            self.assertFalse(page["modified"])
            self.assertIsNone(page["SECURITY_LEVEL"])

    def test_program_page_values(self):
        app = '<application id="e2e-prog"/>'
        self.profiles("set-text", app, "910", "Program documentation")
        cases = [(0x11, "Enabled", "High"), (0x00, "Disabled", ""), (0x08, "Disabled", "Custom"),
                 (0x19, "Enabled", "Medium"), (0x20, "Disabled", "Medium-Low"),
                 (0x29, "Enabled", "Low"), (0x31, "Enabled", "")]
        for flags, status, level in cases:
            with self.subTest(flags=flags):
                self.profiles("set-flags", app, hex(flags))
                page, _ = self.dump(3, app)
                self.assertEqual(page["DESCRIPTION"], "Program documentation")
                self.assertEqual(page["STATUS"], status)
                self.assertEqual(page["SECURITY_LEVEL"], level)
                self.assertIsNone(page["CONTRIBUTOR"], "no community section without an id")

    def test_community_section(self):
        app = '<application id="e2e-community"/>'
        self.profiles("set-uint", app, "950", "77")
        self.profiles("set-uint", app, "951", "12")
        self.profiles("set-text", app, "952", "Community Ann")
        page, _ = self.dump(3, app)
        self.assertEqual(page["CONTRIBUTOR"], "Community Ann")
        self.assertEqual(page["REVISIONNUMBER"], "12")

    def test_bad_documentation_keeps_template_text(self):
        for i, hexbytes in enumerate(("610062", "6100070000")):
            app = '<component type="shared" id="bad%d"/>' % i
            self.profiles("set-bytes", app, "910", hexbytes)
            page, _ = self.dump(3, app)
            self.assertEqual(page["DESCRIPTION"],
                             "A Policy\u00a0includes previously defined configuration parameters.")
            self.assertFalse(page["modified"])

    def test_command_links(self):
        app = '<application id="e2e-links"/>'
        page, events = self.dump(3, app, "--click", "gpnl:execute_command:17")
        self.assertIn(LAUNCH.format("execute_command", 17), events)
        self.assertEqual(page["STATUS"], "Enabled", "the page stays")
        page, events = self.dump(3, app, "--click", "gpnl:switch_category:")
        self.assertIn(LAUNCH.format("switch_category", 0), events)
        _, events = self.dump(3, app, "--click", "GPNL:execute_command:17")
        self.assertEqual([e for e in events if e.startswith("LaunchEvent")], [],
                         "capitals are not a command link")

    def test_type_save_writes_once(self):
        app = '<application id="e2e-save"/>'
        self.profiles("set-text", app, "910", "before")
        page, events = self.dump(3, app, "--type", "after", "--save")
        self.assertEqual(self.profiles("get", app, "910").stdout.strip(), utf16_hex("after"))
        self.assertEqual(events[-1], LAUNCH.format("set_dirty", 0))
        self.assertEqual(page["DESCRIPTION"], "after")
        self.assertFalse(page["modified"], "clean after Save")
        page, _ = self.dump(3, app, "--type", "edited, not saved")
        self.assertTrue(page["modified"])
        self.assertEqual(self.profiles("get", app, "910").stdout.strip(), utf16_hex("after"))

    def test_untouched_template_is_not_saved(self):
        app = '<application id="e2e-nodoc"/>'
        page, events = self.dump(3, app, "--save")
        self.assertFalse(page["modified"])
        self.assertEqual(events[-1], LAUNCH.format("set_dirty", 0))
        self.assertEqual(self.profiles("get", app, "910", check=False).returncode, 1)

    def test_hostile_texts_round_trip(self):
        for i, text in enumerate(HOSTILE):
            with self.subTest(text=text):
                app = '<application id="e2e-inj%d"/>' % i
                self.profiles("set-text", app, "910", text)
                self.profiles("set-uint", app, "950", "1")
                self.profiles("set-text", app, "952", text)
                page, _ = self.dump(3, app)
                self.assertEqual(page["DESCRIPTION"], text)
                self.assertEqual(page["CONTRIBUTOR"], text)
                typed = app + " typed " + text
                page, _ = self.dump(3, app, "--type", typed, "--save")
                self.assertEqual(self.profiles("get", app, "910").stdout.strip(), utf16_hex(typed))

    def test_export_and_import(self):
        old = utf16_hex("old")
        self.profiles("set-text", "<tgt1/>", "910", "old")
        self.console("--export", "<no-such-source/>", "<tgt1/>")
        self.assertEqual(self.profiles("get", "<tgt1/>", "910").stdout.strip(), old)
        self.profiles("set-bytes", "<empty-src/>", "910", "")
        self.console("--export", "<empty-src/>", "<tgt1/>")
        self.assertEqual(self.profiles("get", "<tgt1/>", "910").stdout.strip(), "")
        self.profiles("set-text", "<src2/>", "910", "imported")
        self.profiles("set-text", "<tgt2/>", "910", "old")
        self.console("--import", "<src2/>", "<tgt2/>", "0")
        self.assertEqual(self.profiles("get", "<tgt2/>", "910").stdout.strip(),
                         utf16_hex("imported"))
        self.console("--import", "<src2/>", "<src2/>", "2")
        self.assertEqual(self.profiles("get", "<src2/>", "910").stdout.strip(),
                         utf16_hex("imported"))

    def test_page_without_values_is_never_filled(self):
        r = subprocess.run([os.path.join(BIN, "pdconsole"), "--category", "0", "--app",
                            "<application/>", "--dump"], env=self.env, capture_output=True,
                           text=True, timeout=90)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("page not filled", r.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
