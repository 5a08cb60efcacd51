"""What every test peer does at start: bound its own life and publish its port."""
import os
import threading


def end_after(seconds):
    """Ends the process after `seconds`, whatever it is doing, so no peer outlives its test."""
    timer = threading.Timer(seconds, lambda: os._exit(0))
    timer.daemon = True
    timer.start()


def publish_port(path, port):
    """Writes the port so that a reader never sees a half-written file."""
    with open(path + ".part", "w") as out:
        out.write("%d\n" % port)
    os.replace(path + ".part", path)
