#!/usr/bin/env python3
"""Times console pages over HTTPS, logged in: console_pages.py CA PORT USER PASSWORD-FILE ROUNDS.
Logs in through the form, takes the first group of the top-crashes page, then asks for `/` and
that group's page ROUNDS times each (one connection per request, as a browser's first visit)
and prints the median, lowest and highest times in milliseconds."""
import http.client
import re
import ssl
import statistics
import sys
import time
import urllib.parse


def main():
    ca, port, user, password_file, rounds = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], int(sys.argv[5])
    context = ssl.create_default_context(cafile=ca)
    cookies = {}

    def request(method, path, form=None):
        connection = http.client.HTTPSConnection("127.0.0.1", port, context=context, timeout=60)
        headers = {"Cookie": "; ".join(f"{k}={v}" for k, v in cookies.items())}
        body = None
        if form is not None:
            body = urllib.parse.urlencode(form)
            headers["Content-Type"] = "application/x-www-form-urlencoded"
        connection.request(method, path, body=body, headers=headers)
        response = connection.getresponse()
        data = response.read().decode()
        for value in response.headers.get_all("Set-Cookie") or []:
            name, _, rest = value.partition("=")
            cookies[name] = rest.split(";")[0]
        connection.close()
        return response.status, data

    _, page = request("GET", "/login")
    token = re.search(r'name="csrf" value="([0-9a-f]+)"', page).group(1)
    with open(password_file) as f:
        password = f.readline().rstrip("\n")
    status, _ = request("POST", "/login", {"user": user, "password": password, "csrf": token})
    if status != 303:
        sys.exit(f"login refused: {status}")
    status, top = request("GET", "/")
    group = re.search(r'href="(/group/[^"]+)"', top)
    if status != 200 or not group:
        sys.exit(f"no group on the top-crashes page ({status})")
    for name, path in (("top crashes /", "/"), ("group page", group.group(1))):
        times = []
        for _ in range(rounds):
            start = time.perf_counter()
            status, _ = request("GET", path)
            times.append((time.perf_counter() - start) * 1000)
            if status != 200:
                sys.exit(f"{path}: {status}")
        print(f"{name}: median {statistics.median(times):.1f} ms "
              f"(min {min(times):.1f}, max {max(times):.1f}, {rounds} requests)")


if __name__ == "__main__":
    main()
