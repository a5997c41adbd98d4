"""A screen reader's view of the running Velmora, through AT-SPI.

Run by a11y_e2e.sh in a process of its own, on the session bus that the
program uses. It finds the program, its three LED rows and its keys, reads
the rows' names, caption relations and words, keys 1026198501, presses Start
(Demo mode) and Back through the buttons' actions as a screen reader does,
and listens for the announcements: the destination row's text changes at
every key, the status line's name change, and no more than one change of
the present time while it runs for a few seconds. Prints each fault and
exits 1 if there is any.
"""

import re
import sys
import time

import pyatspi
from gi.repository import GLib

ROWS = {"Present time": "PRESENT TIME", "Destination time": "DESTINATION TIME",
        "Real time": "REAL TIME"}
A_TIME = re.compile(r"^(Mon|Tues|Wednes|Thurs|Fri|Satur|Sun)day \d{1,2} [A-Z][a-z]+ \d{4}, "
                    r"\d\d:\d\d:\d\d$")
faults = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        faults.append(what)


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def find_app(seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and (app.name or "").lower() == "velmora":
                # The window is there once its rows are.
                if any(n.name == "Present time" for n in walk(app)):
                    return app
        time.sleep(0.2)
    return None


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def press(button):
    action = button.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == "Press":
            action.doAction(i)
            return
    action.doAction(0)


def spoken_day(t):
    return "%d %s %d" % (t.tm_mday, time.strftime("%B", t), t.tm_year)


def main():
    app = find_app()
    if app is None:
        print("FAIL no accessible application named Velmora")
        return 1
    nodes = list(walk(app))
    rows = {n.name: n for n in nodes if n.name in ROWS}

    def button(name):
        # Looked up afresh each time, as a screen reader does.
        for n in walk(app):
            if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == name:
                return n
        raise LookupError("no button named %r" % name)

    check(set(rows) == set(ROWS), "the three rows are found by name: %s" % sorted(rows))
    if set(rows) != set(ROWS):
        return 1
    for name, row in rows.items():
        check(row.getRole() == pyatspi.ROLE_LABEL, "%s is a label: %s"
              % (name, row.getRoleName()))
        labels = [r.getTarget(i).name for r in row.getRelationSet()
                  if r.getRelationType() == pyatspi.RELATION_LABELLED_BY
                  for i in range(r.getNTargets())]
        check(labels == [ROWS[name]], "%s is labelled by its caption: %s" % (name, labels))
    menu_items = (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM)
    demo = [n for n in nodes if n.name == "Demo mode" and n.getRole() in menu_items]
    check(len(demo) == 1 and demo[0].getState().contains(pyatspi.STATE_CHECKED),
          "the Demo mode menu item is there and checked")
    status = [n for n in nodes if n.getRole() == pyatspi.ROLE_LABEL
              and (n.name or "").startswith("Click Ten-keys")]
    check(len(status) == 1, "the status line reads its start-up text")

    heard = []

    def listen(event):
        heard.append((event.type, event.source.name, time.monotonic()))

    pyatspi.Registry.registerEventListener(
        listen, "object:text-changed", "object:property-change:accessible-name")

    def wait_for(condition, seconds=10):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if condition():
                return True
            GLib.MainContext.default().iteration(False)
            time.sleep(0.05)
        return condition()

    def words(name):
        return text_of(rows[name])

    def settle(seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            GLib.MainContext.default().iteration(False)
            time.sleep(0.02)

    settle(1)
    today = spoken_day(time.gmtime())
    check(A_TIME.match(words("Present time")) is not None,
          "PRESENT TIME reads as a time: %r" % words("Present time"))
    check(today in words("Real time"), "REAL TIME says today, %s: %r" % (today, words("Real time")))
    check(words("Destination time") == "blank", "DESTINATION TIME is blank at start-up")

    # The present time runs for three seconds: at most one announcement (a
    # minute may turn), never one a second.
    heard.clear()
    settle(3.5)
    present_news = [h for h in heard if h[0].startswith("object:text-changed")
                    and h[1] == "Present time"]
    check(len(present_news) <= 1, "the running seconds are not announced: %d changes"
          % len(present_news))

    # One key at a time, each once its predecessor is heard, as a person
    # listening to a screen reader keys them.
    heard.clear()
    for digit in "1026198501":
        before = words("Destination time")
        press(button(digit))
        wait_for(lambda: words("Destination time") != before)
    settle(0.5)
    wanted = "October, 26, 1985, 01"
    check(wait_for(lambda: words("Destination time") == wanted),
          "after 1026198501 DESTINATION TIME reads %r: %r" % (wanted, words("Destination time")))
    inserts = [h for h in heard if h[0] == "object:text-changed:insert"
               and h[1] == "Destination time"]
    check(len(inserts) == 10, "every key is announced on DESTINATION TIME: %d of 10" % len(inserts))

    heard.clear()
    press(button("Start"))
    slip = "Saturday 26 October 1985, 01:"
    check(wait_for(lambda: words("Present time").startswith(slip)),
          "after Start PRESENT TIME reads the destination: %r" % words("Present time"))
    check(words("Destination time").startswith(slip),
          "after Start DESTINATION TIME is complete: %r" % words("Destination time"))
    check(today in words("Real time"), "after Start REAL TIME still says today: %r"
          % words("Real time"))
    check(wait_for(lambda: any(h[0] == "object:property-change:accessible-name"
                               and (h[1] or "").startswith("Time slip happened") for h in heard)),
          "the status line's change is announced: %s" % [h[:2] for h in heard])
    check(wait_for(lambda: any(h[0] == "object:text-changed:insert" and h[1] == "Present time"
                               for h in heard)), "the slip is announced on PRESENT TIME")

    press(button("Back"))
    check(wait_for(lambda: words("Destination time") == "blank"),
          "after Back DESTINATION TIME is blank: %r" % words("Destination time"))
    check(wait_for(lambda: today in words("Present time")),
          "after Back PRESENT TIME says today: %r" % words("Present time"))
    check(A_TIME.match(words("Real time")) is not None,
          "after Back REAL TIME reads as a time: %r" % words("Real time"))

    pyatspi.Registry.deregisterEventListener(
        listen, "object:text-changed", "object:property-change:accessible-name")
    print("%d faults" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
