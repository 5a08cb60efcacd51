#!/usr/bin/env python3
"""The report console in a real browser: a real `ostrel-report-server serve` on 127.0.0.1 with
its console, fed real uploads of crashes captured under gdb and packaged by faultpost, users
made with `user add`, driven by headless Chromium (and by plain HTTPS requests where the status
matters). Screenshots of the three main pages go to WORK/screenshots; with --refresh-images
they are also copied to docs/images (never done by CI).

Exit status: 0 passed, 1 failed, 77 Chromium cannot start here (a skip).
"""
import argparse
import html
import http.client
import json
import os
import re
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.parse

WAIT = 90  # seconds: the longest any single wait lasts
SKIP = 77
PASSWORDS = {"admin": "admin-secret-1", "viewer": "viewer-secret-2"}
HOSTILE_UNIQUE = "<script>alert(\"unique\")<b onclick='x'>"
HOSTILE_FILE = "<script>alert('file')<img src=x onerror=\"alert(1)\">.txt"

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what, flush=True)
    return condition


def run(argv, **kwargs):
    return subprocess.run(argv, check=True, capture_output=True, text=True, timeout=600, **kwargs)


def bounded_wait(what, probe):
    until = time.monotonic() + WAIT
    while time.monotonic() < until:
        value = probe()
        if value:
            return value
        time.sleep(0.2)
    raise RuntimeError("timed out waiting for " + what)


class World:
    """The server's files, keys, packs and users in one temporary folder."""

    def __init__(self, args):
        self.args = args
        self.dir = tempfile.mkdtemp(prefix="ostrel-console-")
        self.pki = os.path.join(self.dir, "pki")
        self.packs = os.path.join(self.dir, "packs")
        os.mkdir(self.packs)
        run([os.path.join(args.peers, "make_test_pki.sh"), self.pki])
        run([args.packs, "--gtest_brief=1"], env=dict(os.environ, OSTREL_CONSOLE_PACKS=self.packs))
        self.symbols = os.path.join(self.dir, "symbols")
        notes = run(["readelf", "-n", args.stack_sample]).stdout
        build_id = re.search(r"Build ID: ([0-9a-f]+)", notes).group(1)
        by_id = os.path.join(self.symbols, ".build-id", build_id[:2])
        os.makedirs(by_id)
        shutil.copy(args.stack_sample, os.path.join(by_id, build_id[2:]))
        self.config = os.path.join(self.dir, "server.conf")
        with open(self.config, "w") as out:
            out.write("[server]\nlisten = 127.0.0.1:0\nmetrics_listen = 127.0.0.1:0\n"
                      "console_listen = 127.0.0.1:0\n"
                      f"tls_certificate = {self.pki}/server.pem\ntls_key = {self.pki}/server.key\n"
                      f"server_key = {self.packs}/server.key\nproduct_key = {self.packs}/product.pem\n"
                      f"state_dir = {self.dir}/state\nworkers = 1\nkeep_reports_days = 0\n"
                      f"symbols_dir = {self.symbols}\n")
        for name, password in PASSWORDS.items():
            secret = os.path.join(self.dir, name + ".password")
            with open(secret, "w") as out:
                out.write(password + "\n")
            self.command(["user", "add", name, "--role", name, "--password-file", secret])
        self.ca = os.path.join(self.pki, "ca.pem")

    def command(self, argv):
        return run([self.args.server, "--config", self.config] + argv).stdout

    def report(self, report_id):
        try:
            return json.loads(self.command(["report", str(report_id), "--json"]))
        except (subprocess.CalledProcessError, json.JSONDecodeError):
            return None


class Server:
    def __init__(self, world):
        self.log = open(os.path.join(world.dir, "server.log"), "w+")
        self.process = subprocess.Popen([world.args.server, "--config", world.config, "serve"],
                                        stdout=self.log, stderr=subprocess.STDOUT)
        pattern = re.compile(r"listening for uploads on [^ ]*:(\d+).*console on [^ ]*:(\d+)")

        def started():
            if self.process.poll() is not None:
                raise RuntimeError("the server ended at start:\n" + self.text())
            found = pattern.search(self.text())
            return found and (int(found.group(1)), int(found.group(2)))
        self.upload_port, self.port = bounded_wait("the server to listen", started)

    def text(self):
        self.log.flush()
        with open(self.log.name) as log:
            return log.read()

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            # Workers busy processing again (slow under a sanitizer) end within their bound.
            self.process.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=30)


class Http:
    """Plain HTTPS requests to the console, one connection each, cookies kept by hand."""

    def __init__(self, world, port):
        self.context = ssl.create_default_context(cafile=world.ca)
        self.port = port
        self.cookies = {}

    def request(self, method, path, form=None):
        connection = http.client.HTTPSConnection("127.0.0.1", self.port, context=self.context,
                                                 timeout=30)
        headers = {}
        if self.cookies:
            headers["Cookie"] = "; ".join(f"{k}={v}" for k, v in self.cookies.items())
        body = None
        if form is not None:
            body = urllib.parse.urlencode(form)
            headers["Content-Type"] = "application/x-www-form-urlencoded"
        connection.request(method, path, body=body, headers=headers)
        response = connection.getresponse()
        data = response.read().decode("utf-8", "replace")
        for value in response.headers.get_all("Set-Cookie") or []:
            name, _, rest = value.partition("=")
            self.cookies[name] = rest.split(";")[0]
        connection.close()
        return response, data

    def login(self, user, password, with_token=True):
        _, page = self.request("GET", "/login")
        token = re.search(r'name="csrf" value="([0-9a-f]+)"', page).group(1)
        form = {"user": user, "password": password}
        if with_token:
            form["csrf"] = token
        return self.request("POST", "/login", form)


def upload(world, server, pack):
    client = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server",
                          "upload_client.py")
    answer = run([sys.executable, client, world.ca, str(server.upload_port), "xmlrpc",
                  os.path.join(world.packs, pack + ".pack")]).stdout.strip()
    check(answer == "answer 0", f"upload of {pack} answered {answer!r}")


def processed(world, report_id):
    def done():
        report = world.report(report_id)
        return report if report and report.get("state") == "done" else None
    return bounded_wait(f"report {report_id} to be processed", done)


def gdb_functions(world):
    """gdb's backtrace of segv1's dump: the functions of frames with source lines."""
    bt = subprocess.run(["gdb", "-batch", "-nx", "-ex", "bt", world.args.stack_sample,
                         os.path.join(world.packs, "segv1.dmp")],
                        capture_output=True, text=True, timeout=120).stdout
    names = []
    for line in bt.splitlines():
        found = re.match(r"^#\d+\s+(?:0x[0-9a-f]+ in )?(\S+) \(.*\) at ", line)
        if not found:
            continue
        if line.startswith("#0 "):
            names = []  # gdb shows the top frame once on loading, then the backtrace
        names.append(found.group(1))
    return names


def browser(world):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1280,1000",
                     "--user-data-dir=" + os.path.join(world.dir, "chromium")):
        options.add_argument(argument)
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    options.accept_insecure_certs = True  # the test CA is not the system's
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver") or
                                              "/usr/bin/chromedriver"), options=options)
    driver.set_page_load_timeout(30)
    return driver


def start_browser(world):
    try:
        return browser(world)
    except Exception as error:  # noqa: BLE001 - any failure to start is "cannot run here"
        print(f"SKIP: Chromium cannot start here: {error}", flush=True)
        sys.exit(SKIP)


def tidy_errors(page):
    result = subprocess.run(["tidy", "-errors", "-q"], input=page, capture_output=True, text=True,
                            timeout=60)
    return [line for line in result.stderr.splitlines() if " - Warning: " not in line]


def browser_login(driver, base, user, password):
    from selenium.webdriver.common.by import By
    driver.get(base + "/login")
    driver.find_element(By.NAME, "user").send_keys(user)
    driver.find_element(By.NAME, "password").send_keys(password)
    driver.find_element(By.CSS_SELECTOR, "form.login button").click()


def test_refusals_without_session(world, server, paths):
    anonymous = Http(world, server.port)
    for path in paths["pages"]:
        response, body = anonymous.request("GET", path)
        check(response.status == 303 and response.headers["Location"] == "/login",
              f"GET {path} without a session: {response.status}")
        check(all(secret not in body for secret in paths["secrets"]),
              f"GET {path} without a session shows report data")
    for path in paths["downloads"]:
        response, body = anonymous.request("GET", path)
        check(response.status == 401, f"download {path} without a session: {response.status}")
        check(all(secret not in body for secret in paths["secrets"]),
              f"download {path} without a session shows data")
    response, _ = anonymous.request("POST", paths["reprocess"], {"csrf": "0" * 64})
    check(response.status == 403, f"POST without a session: {response.status}")


def test_logins_and_roles(world, server, paths):
    wrong = Http(world, server.port)
    response, body = wrong.login("admin", "not-the-password")
    check(response.status == 403 and "Wrong user name or password" in body,
          f"a wrong password: {response.status}")
    check("ostrel_session" not in wrong.cookies, "a wrong password gave a session")
    tokenless = Http(world, server.port)
    response, _ = tokenless.login("admin", PASSWORDS["admin"], with_token=False)
    check(response.status == 403 and "ostrel_session" not in tokenless.cookies,
          f"a login form without its token: {response.status}")

    viewer = Http(world, server.port)
    response, _ = viewer.login("viewer", PASSWORDS["viewer"])
    check(response.status == 303, f"the viewer's login: {response.status}")
    response, page = viewer.request("GET", paths["report"])
    check(response.status == 200, f"the viewer's report page: {response.status}")
    for header, value in (("Cache-Control", "no-store"), ("X-Content-Type-Options", "nosniff"),
                          ("Referrer-Policy", "no-referrer")):
        check(response.headers.get(header) == value, f"header {header}: {response.headers.get(header)}")
    check("script-src" not in response.headers.get("Content-Security-Policy", "x") and
          "default-src 'none'" in response.headers.get("Content-Security-Policy", ""),
          "the content security policy")
    for path in paths["downloads"]:
        response, _ = viewer.request("GET", path)
        check(response.status == 403, f"the viewer downloads {path}: {response.status}")

    admin = Http(world, server.port)
    response, _ = admin.login("admin", PASSWORDS["admin"])
    cookie = response.headers.get("Set-Cookie", "")
    check(all(flag in cookie for flag in ("HttpOnly", "Secure", "SameSite=Strict", "Path=/")),
          f"the session cookie's flags: {cookie}")
    response, data = admin.request("GET", paths["downloads"][0])
    check(response.status == 200 and "attachment" in response.headers.get("Content-Disposition", ""),
          f"the admin downloads the PACK file: {response.status}")
    check(re.search(r"download by admin from 127\.0\.0\.1: report \d+ PACK file", server.text()),
          "no audit line for the download")
    response, _ = admin.request("POST", paths["reprocess"], {})
    check(response.status == 403, f"a form without its CSRF token: {response.status}")
    response, _ = admin.request("POST", paths["reprocess"], {"csrf": "f" * 64})
    check(response.status == 403, f"a form with a wrong CSRF token: {response.status}")
    response, _ = admin.request("POST", "/logout", {})
    check(response.status == 403, f"logout without its CSRF token: {response.status}")
    response, _ = admin.request("POST", paths["reprocess"], {"csrf": "0", "pad": "x" * 9000})
    check(response.status == 413, f"an oversized form: {response.status}")


def top_groups(driver):
    from selenium.webdriver.common.by import By
    rows = driver.find_elements(By.CSS_SELECTOR, "table.top tbody tr")
    return [row.find_element(By.CSS_SELECTOR, "td.count").text for row in rows]


def screenshot(driver, world, name):
    folder = os.path.join(world.args.work, "screenshots")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name + ".png")
    driver.save_screenshot(path)
    if world.args.refresh_images:
        images = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs",
                              "images")
        os.makedirs(images, exist_ok=True)
        shutil.copy(path, os.path.join(images, "console-" + name + ".png"))


def main():
    parser = argparse.ArgumentParser()
    for name in ("--server", "--packs", "--stack-sample", "--peers", "--work"):
        parser.add_argument(name, required=True)
    parser.add_argument("--refresh-images", action="store_true",
                        help="copy the screenshots to docs/images")
    args = parser.parse_args()
    for name in ("http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY"):
        os.environ.pop(name, None)
    os.makedirs(args.work, exist_ok=True)
    world = World(args)
    driver = start_browser(world)
    server = Server(world)
    try:
        scenario(world, server, driver)
    except Exception:  # noqa: BLE001 - reported as a failure with its trace
        traceback.print_exc()
        failures.append("the scenario stopped")
    finally:
        driver.quit()
        server.stop()
        # A sanitizer's finding at exit (a leak, say) shows only in the status.
        check(server.process.returncode == 0, f"the server ended with {server.process.returncode}")
        if failures:
            print(server.text())
        shutil.rmtree(world.dir, ignore_errors=True)
    print(f"{len(failures)} failures" if failures else "passed", flush=True)
    return 1 if failures else 0


def scenario(world, server, driver):
    from selenium.webdriver.common.by import By
    from selenium.common.exceptions import NoAlertPresentException
    base = f"https://127.0.0.1:{server.port}"

    browser_login(driver, base, "admin", "wrong-password")
    check("Wrong user name or password" in driver.page_source, "the browser's wrong login")
    browser_login(driver, base, "admin", PASSWORDS["admin"])
    check(driver.current_url == base + "/", f"after login the browser is at {driver.current_url}")

    upload(world, server, "segv1")
    upload(world, server, "segv2")
    segv = processed(world, 1)
    processed(world, 2)
    check(segv.get("outcome") == "verified", f"segv1's outcome: {segv.get('outcome')}")
    driver.get(base + "/")
    check(top_groups(driver) == ["2"], f"two equal crashes: groups {top_groups(driver)}")
    upload(world, server, "fpe")
    processed(world, 3)
    driver.get(base + "/")
    check(sorted(top_groups(driver)) == ["1", "2"], f"two different crashes: {top_groups(driver)}")
    frames = sorted(cell.text for cell in driver.find_elements(By.CSS_SELECTOR, "table.top code"))
    check(frames == ["stack_sample!crash_fpe", "stack_sample!crash_segv"], f"top frames {frames}")
    upload(world, server, "hostile")
    processed(world, 4)

    signature = segv["signature"]
    group_path = "/group/" + urllib.parse.quote(signature, safe="")
    paths = {
        "pages": ["/", "/search?unique=segv-one", group_path, "/report/1", "/report/4",
                  "/no-such-page"],
        "downloads": ["/report/1/pack", "/report/1/file/0", "/report/4/file/2"],
        "reprocess": group_path + "/reprocess",
        "report": "/report/1",
        "secrets": [signature, "segv-one", "stack_sample", HOSTILE_UNIQUE],
    }
    test_refusals_without_session(world, server, paths)
    test_logins_and_roles(world, server, paths)

    # The frames gdb shows for the same dump, in the same order, on the report page.
    driver.get(base + "/report/1")
    shown = [cell.text for cell in driver.find_elements(
        By.CSS_SELECTOR, ".crashing table.frames tbody tr td:nth-child(2)")]
    sample = []
    for frame in shown:
        module, _, function = frame.partition("!")
        if module == "stack_sample" and function:
            sample.append(function)
        if function == "main":
            break
    expected = gdb_functions(world)
    check(expected and sample == expected, f"frames {sample} where gdb shows {expected}")
    screenshot(driver, world, "report")

    # Markup from a report is text: no script element, no dialog, nothing in the console log.
    driver.get_log("browser")
    driver.get(base + "/report/4")
    check(not driver.find_elements(By.TAG_NAME, "script"), "a script element in the report page")
    check(not driver.find_elements(By.CSS_SELECTOR, "main img"), "an img element from a file name")
    check(driver.find_element(By.CSS_SELECTOR, "td.unique").text == HOSTILE_UNIQUE,
          "the unique is not shown literally")
    names = [cell.text for cell in driver.find_elements(By.CSS_SELECTOR, "td.filename")]
    check(HOSTILE_FILE in names, f"the file name is not shown literally: {names}")
    try:
        driver.switch_to.alert
        check(False, "a dialog opened: a script ran")
    except NoAlertPresentException:
        pass
    log = [entry for entry in driver.get_log("browser") if entry.get("level") != "INFO"]
    check(not log, f"the browser's console log: {log}")

    # Every page is valid HTML.
    admin = Http(world, server.port)
    admin.login("admin", PASSWORDS["admin"])
    for path in ["/", "/?window=24h", "/?window=30d", group_path, "/report/1", "/report/4",
                 "/search", "/search?unique=" + urllib.parse.quote(HOSTILE_UNIQUE), "/login"]:
        _, page = admin.request("GET", path)
        errors = tidy_errors(page)
        check(not errors, f"tidy on {path}: {errors}")

    driver.get(base + "/")
    screenshot(driver, world, "top")
    driver.get(base + group_path)
    check(html.unescape(signature) in driver.find_element(By.CSS_SELECTOR, ".signature").text,
          "the group page does not show its signature")
    screenshot(driver, world, "group")

    # The admin's reprocess button carries its token and brings the group page back; logging
    # out ends the session.
    driver.find_element(By.CSS_SELECTOR, "form.reprocess button").click()
    bounded_wait("the group page after reprocessing", lambda: driver.current_url == base + group_path)
    check(re.search(r"queued 2 reports of \S+ again", server.text()), "the group was not queued again")
    for report_id in (1, 2):
        again = processed(world, report_id)
        check(again.get("signature") == signature, f"report {report_id} after reprocessing: {again}")
    driver.find_element(By.CSS_SELECTOR, "form.session button").click()
    bounded_wait("the login page after logging out", lambda: driver.current_url == base + "/login")
    driver.get(base + "/")
    check(driver.current_url == base + "/login", "the session outlived its logout")


if __name__ == "__main__":
    sys.exit(main())
