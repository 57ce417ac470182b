#!/usr/bin/env python3
"""Random clicks and keys into the program, to find crashes and hangs no scripted test
thought of.

Meant for the sanitizer build (tools/build.sh monkey builds it and starts this):

  tools/monkey.py run --bin build-asan/bin [--seconds 600] [--seed 1]
  tools/monkey.py replay ACTIONS.LOG --bin build-asan/bin [--until N]

Each run works on a copy of the program folder (its default project included) in a
temporary folder with a home of its own, on an Xvfb display of its own (or on the one
VK_MONKEY_DISPLAY or --display names, which should then be a display of its own too);
the copy is removed when the run ends. A program that ends is started again on a fresh
copy; what it started (a viewer, a browser) ends with it. The copy's project uploads to
an FTP server of the run's own on loopback (python3-pyftpdlib), so that "Hochladen"
leads to its windows. Random clicks in a file dialog reach the whole file system: run by
root, the monkey runs the program as nobody in a mount namespace where nothing but its
own folders can be written; run by another user, the program runs as that user.

The program tells what it shows through its trace (VK_UI_TRACE): the pages of its main
window, its menus, its windows and their buttons. The monkey aims its actions with it:
menu items that were chosen least, or lead to a window not reached yet, come first,
clicks go to the buttons clicked least and inside the window in front, and it leaves a
window it has spent too long in. A menu item chosen five times in vain (its windows not
reached) makes it start a fresh copy of the program. Each line of the action log names
the page and window the action met, and the end of a run names every page and window of
the menus that was never reached.

After every action the program's main window is sent a window-system ping
(_NET_WM_PING), which it answers from its event loop. When it does not answer within
--hang-seconds (VK_MONKEY_HANG_SECONDS, 10), the program hangs: the run stops, the action
log names the moment, and a backtrace of the program is kept when gdb is at hand.
When the sanitizer reports, the run stops and names the report. Replaying the action
log on a fresh copy usually repeats a finding. Reports, the action log, the program's
output and its trace live in a results folder of their own, outside everything the
program is given; when that folder is lost anyway, the run stops with a harness error
(exit 2). A program that ends with an error or a signal but no report stops the run as
well. A run ended from outside (Ctrl-C, SIGTERM, SIGHUP) cleans up as at its end and
names the action it stopped at. Exit 1: a finding (a report, a hang or a crash); 2: no
result (a harness error, or stopped from outside without a finding); 0: none.

Needs Xvfb, xdotool and python3-xlib (Debian packages).
"""
import argparse
import os
import pwd
import random
import select
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

KEYS = ['Tab', 'Return', 'Escape', 'Up', 'Down', 'Left', 'Right', 'Delete', 'space', 'F1', 'F2', 'F3', 'F4', 'F5',
        'F6', 'F7', 'F8', 'ctrl+s', 'Insert', 'Page_Down', 'Home', 'End', 'BackSpace', 'alt+Down', 'ctrl+c',
        'ctrl+v', 'ctrl+x', 'ctrl+z', 'shift+Tab']
# In a window: mostly the keys that answer it or move in it.
WINDOW_KEYS = ['Return'] * 4 + ['Tab'] * 3 + ['space'] * 2 + ['Down', 'Up', 'Escape', 'BackSpace', 'Delete', 'Home',
                                                              'shift+Tab', 'Left', 'Right', 'ctrl+a']
POPUP_KEYS = ['Down', 'Down', 'Up', 'Return', 'Return', 'Escape', 'Left', 'Right']
TEXTS = ['abc', '12', '-5', '1,5', 'x' * 60, 'y' * 120, 'Ä', '0', '99999999999', '<b>', "'", '"']
# What a file dialog is given besides: folders that once hung one, and names.
PATHS = ['/proc', '/proc/self', '/sys', '/sys/kernel', '/dev', 'neu.vk2', 'sicherung.zip', 'export.csv', '*']
WIDTH, HEIGHT = 1280, 900
HANG_SECONDS = 10
START_SECONDS = 90       # the sanitizer build takes its time to come up
WINDOW_ACTIONS = 40      # then the monkey leaves the window it is in
POPUP_ACTIONS = 8        # and the popup menu or list it is in
RESTART_TRIES = 5        # a menu item chosen so often in vain: a fresh copy of the program
PAUSE = 0.1              # between actions

# What a run should reach: every page of the main window, and the windows the menus
# and pages lead to (by the menu item or page they were met from, and the window's
# name).
EXPECTED_PAGES = ['StartForm', 'ArtikelForm', 'FirmenForm', 'VersandForm', 'RabattForm', 'AGBForm', 'OptionenForm',
                  'LayoutForm', 'InhaltForm', 'ImportForm', 'ExportForm', 'BuildForm', 'BurnForm']
EXPECTED_WINDOWS = [
    ('actionNewProject', 'QFileDialog'), ('actionOpenProject', 'QFileDialog'),
    ('actionSaveProjectAs', 'QFileDialog'), ('actionQuit', 'QMessageBox'),
    ('actionSaveShopInto', 'QFileDialog'), ('actionUpload', 'QMessageBox'), ('actionUpload', 'QFileDialog'),
    ('actionUpload', 'UploadForm'), ('actionBurn', 'QMessageBox'), ('actionBurn', 'QFileDialog'),
    ('actionWriteBackup', 'QMessageBox'), ('actionWriteBackup', 'QFileDialog'),
    ('actionReadBackup', 'QMessageBox'), ('actionReadBackup', 'QFileDialog'),
    ('actionReadDemoBackup', 'QMessageBox'), ('actionEmptyGroupsAndArticles', 'QMessageBox'),
    ('ImportForm', 'QImportWizardF'), ('ExportForm', 'QExportDialogF'), ('InhaltForm', 'QFileDialog'),
]

# Qt's windows that many places open: met from one place, they are not reached from another.
SHARED_WINDOWS = {'QMessageBox', 'QFileDialog', 'QProgressDialog', 'QInputDialog', 'QDialog', 'QMenu'}


# The upload's windows come only with a server in the project's FTP settings: the copy of
# the program gets this one, on loopback, for a user of its own. What it receives goes to
# its folder in the work folder until the budget is spent (an upload of /dev/zero ends
# there); then it refuses. Arguments: the folder, the budget in bytes, user, password.
FTP_SERVER = r'''
import os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.log import logger
from pyftpdlib.servers import FTPServer
root, budget, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
received = [0]
FULL = '552 Exceeded storage allocation (the server is full).'

class Capped(DTPHandler):
    def handle_read(self):
        before = self.tot_bytes_received
        DTPHandler.handle_read(self)
        received[0] += self.tot_bytes_received - before
        if received[0] > budget and not self._closed:
            self._resp = (FULL, logger.info)
            self.close()
    handle_read_event = handle_read

class Handler(FTPHandler):
    dtp_handler = Capped
    def pre_process_command(self, line, cmd, arg):
        if cmd in ('STOR', 'APPE', 'STOU') and received[0] > budget:
            self.respond(FULL)
            return
        return FTPHandler.pre_process_command(self, line, cmd, arg)

auth = DummyAuthorizer()
auth.add_user(user, password, root, perm='elradfmwMT')
Handler.authorizer = auth
server = FTPServer(('127.0.0.1', 0), Handler)
print(server.address[1], flush=True)
parent = os.getppid()
server.ioloop.call_every(1, lambda: os.getppid() != parent and os._exit(0))
server.serve_forever(handle_exit=True)
'''
FTP_BUDGET = 300 * 1024 * 1024
FTP_USER, FTP_PASSWORD = 'shop', 'geheim'


# Run by root, the program runs as nobody in a mount namespace of its own where every
# file system but its own two folders is read-only: random clicks in a file dialog
# reach the whole file system ("Löschen", "Neuer Ordner", a save over any file), and
# none of it may be spoiled or littered. Arguments: the two folders, then the command.
SANDBOX = r'''
set -e
work=$1 results=$2
shift 2
for d in "$work" "$results"; do mount --bind "$d" "$d"; done
awk '$4 ~ /^rw/ {print $2}' /proc/self/mounts | while read -r m; do
  m=$(printf '%b' "$m")
  case "$m" in "$work"|"$results") continue ;; esac
  mount -o remount,bind,ro "$m" 2>/dev/null || true
done
exec "$@"
'''


class HarnessError(Exception):
    """The harness itself cannot go on; the run has no result."""


class Hung(Exception):
    """The program stopped answering."""


class Stopped(BaseException):
    """The run was ended from outside (Ctrl-C, a kill, the terminal closed). Raised by
    the signal handler wherever the run is, so no `except Exception` may swallow it (a
    window gone meanwhile is passed over that way): after it the signals are ignored,
    and a swallowed one left the run going on to its end."""


def stop_on_signals():
    """Turns the signals that end a run from outside into Stopped, so that the run still
    removes its copy of the program, its display and the program. Once: the clean-up
    itself is not cut short by a second one."""
    ends = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)

    def stop(signum, _frame):
        for s in ends:
            signal.signal(s, signal.SIG_IGN)
        raise Stopped(signal.Signals(signum).name)

    for s in ends:
        signal.signal(s, stop)


class Window:
    def __init__(self, wid, kind, name, title, modal, rect):
        self.wid, self.kind, self.name, self.title, self.modal, self.rect = wid, kind, name, title, modal, rect
        self.targets = []  # (rect, text)
        self.origin = ''   # the menu item or page it was met from
        self.actions = 0   # actions the monkey spent in it

    def describe(self):
        return '%s "%s"' % (self.name, self.title) if self.title else self.name


def parse_rect(text):
    x, y, w, h = (int(v) for v in text.split(','))
    return x, y, w, h


class Trace:
    """What the program says it shows (the VK_UI_TRACE file of one start)."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.rest = b''
        self.menu = []        # (menu no., item no., item name, 'Menu > Item')
        self.page = ''
        self.main = None      # the main window
        self.open = []        # windows shown and not hidden, in the order shown
        self.last_menu = ''   # the menu item chosen by the action just made, if any
        self.action = 0       # the monkey's count of actions
        self.closed = ('', -1)  # origin of the last window that left none open, and the action then
        self.met = []         # (origin, window, title) of windows shown since the last look

    def read(self):
        try:
            with open(self.path, 'rb') as f:
                f.seek(self.offset)
                data = f.read()
        except FileNotFoundError:
            return
        self.offset += len(data)
        data = self.rest + data
        lines = data.split(b'\n')
        self.rest = lines.pop()
        for raw in lines:
            self.line(raw.decode('utf-8', 'replace').split('\t'))

    def line(self, f):
        kind = f[0]
        if kind == 'menu' and len(f) >= 6:
            self.menu.append((int(f[1]), int(f[3]), f[4], '%s > %s' % (f[2], f[5])))
        elif kind == 'page' and len(f) >= 2:
            self.page = f[1]
            if self.main:
                self.main.targets = []
            self.met.append((self.last_menu, 'page ' + f[1], ''))
        elif kind == 'shown' and len(f) >= 7:
            w = Window(f[1], f[2], f[3], f[4], f[5] == '1', parse_rect(f[6]))
            self.open = [o for o in self.open if o.wid != w.wid]
            if w.name == 'HauptForm':
                self.main = w
                return
            # A window's origin: the one it opens over, the menu item just chosen, the
            # window the same action closed (a question answered), or the page.
            below = self.front(popups=False)
            if below:
                w.origin = below.origin
            elif self.last_menu:
                w.origin = self.last_menu
            elif self.closed[1] == self.action:
                w.origin = self.closed[0]
            else:
                w.origin = self.page
            self.open.append(w)
            if w.kind != 'popup':
                self.met.append((w.origin, w.name, w.title))
        elif kind == 'hidden' and len(f) >= 2:
            gone = [o for o in self.open if o.wid == f[1] and o.kind != 'popup']
            self.open = [o for o in self.open if o.wid != f[1]]
            if gone and not self.front(popups=False):
                self.closed = (gone[0].origin, self.action)
        elif kind == 'target' and len(f) >= 3:
            owner = self.main if self.main and self.main.wid == f[1] else next(
                (o for o in self.open if o.wid == f[1]), None)
            if owner:
                owner.targets.append((parse_rect(f[2]), f[3] if len(f) > 3 else ''))

    def front(self, popups=True):
        """The window in front of the main window, or None."""
        for w in reversed(self.open):
            if popups or w.kind != 'popup':
                return w
        return None

    def where(self):
        """The page and the windows in front of it, for the action log."""
        parts = ['page ' + (self.page or '?')]
        parts += [w.describe() for w in self.open]
        return ' | '.join(parts)


class Screen:
    """The display: the window-system ping (python3-xlib)."""

    def __init__(self, name):
        try:
            from Xlib import X, Xatom, display, error
            from Xlib.protocol import event
        except ImportError:
            raise HarnessError('python3-xlib is missing (Debian package python3-xlib; run with /usr/bin/python3)')
        self.X, self.Xatom, self.event = X, Xatom, event
        try:
            self.d = display.Display(name)
        except error.DisplayError as e:
            raise HarnessError('cannot open the display %s: %s' % (name, e))
        self.d.set_error_handler(lambda *args: None)  # a window that went away meanwhile
        self.root = self.d.screen().root
        # A client answers a ping by sending it back to the root window.
        self.root.change_attributes(event_mask=X.StructureNotifyMask | X.SubstructureNotifyMask)
        self.protocols = self.d.intern_atom('WM_PROTOCOLS')
        self.ping_atom = self.d.intern_atom('_NET_WM_PING')
        self.pid_atom = self.d.intern_atom('_NET_WM_PID')
        self.size = (self.d.screen().width_in_pixels, self.d.screen().height_in_pixels)
        self.serial = 0

    def windows_of(self, pid):
        X = self.X
        found = []
        for w in self.root.query_tree().children:
            try:
                p = w.get_full_property(self.pid_atom, self.Xatom.CARDINAL)
                if not p or p.value[0] != pid:
                    continue
                prot = w.get_full_property(self.protocols, self.Xatom.ATOM)
                if not prot or self.ping_atom not in prot.value:
                    continue
                attrs = w.get_attributes()
                if attrs.map_state != X.IsViewable:
                    continue
                g = w.get_geometry()
                found.append((g.width * g.height, w))
            except Exception:  # gone meanwhile
                continue
        return [w for _, w in sorted(found, key=lambda t: -t[0])]

    def ping(self, pid, seconds, alive=lambda: True):
        """True when a window of pid answered within seconds; None when it has none or
        alive() turns false meanwhile."""
        windows = self.windows_of(pid)
        if not windows:
            return None
        w = windows[0]
        self.serial += 1
        ev = self.event.ClientMessage(window=w, client_type=self.protocols,
                                      data=(32, [self.ping_atom, self.X.CurrentTime, w.id, self.serial, 0]))
        w.send_event(ev, event_mask=0)
        self.d.flush()
        end = time.time() + seconds
        while True:
            while self.d.pending_events():
                e = self.d.next_event()
                if (e.type == self.X.ClientMessage and e.client_type == self.protocols
                        and e.data[1][0] == self.ping_atom and e.data[1][3] == self.serial):
                    return True
            left = end - time.time()
            if left <= 0:
                return False
            if not alive():
                return None
            select.select([self.d], [], [], min(left, 0.25))


class Session:
    def __init__(self, program_folder, display=None):
        self.src = os.path.abspath(program_folder)
        # Run by root, the program runs as nobody in a sandbox (SANDBOX).
        self.user = pwd.getpwnam('nobody') if os.geteuid() == 0 else None
        if self.user:
            folder = tempfile.gettempdir()
            while True:
                if not os.stat(folder).st_mode & 0o001:
                    raise HarnessError('%s is closed to others: the program, run as nobody, cannot reach its '
                                       'folders below it (set TMPDIR to a folder it can pass)' % folder)
                if folder == os.path.dirname(folder):
                    break
                folder = os.path.dirname(folder)
        self.work = tempfile.mkdtemp(prefix='vk-monkey-')
        # The sanitizer's reports live outside every folder the program works in or
        # offers in its dialogs (its working and temporary folder, its home, its program
        # folder): a random click on "Löschen" in a file dialog must not take them.
        self.results = tempfile.mkdtemp(prefix='vk-monkey-results-')
        self.reports = os.path.join(self.results, 'reports')
        os.makedirs(self.reports)
        self.actions_log = os.path.join(self.results, 'actions.log')
        self.output = os.path.join(self.results, 'program.txt')
        # What the program hands to the desktop (help, preview, the shop's browser) is
        # only noted: no browser comes up on the monkey's display. The stand-in lives in
        # the results folder: a "Löschen" in the work folder took it once, and the
        # system's opener started a browser that outlived the run.
        self.opened = os.path.join(self.results, 'opened.txt')
        tools = os.path.join(self.results, 'tools')
        os.makedirs(tools)
        opener = os.path.join(tools, 'xdg-open')
        with open(opener, 'w') as f:
            f.write('#!/bin/sh\necho "$*" >> "%s"\n' % self.opened)
        os.chmod(opener, 0o755)
        self.env = dict(os.environ, BROWSER='/bin/true', TMPDIR=self.work,
                        PATH=tools + os.pathsep + os.environ.get('PATH', ''),
                        ASAN_OPTIONS='detect_leaks=0:log_path=' + os.path.join(self.reports, 'asan'),
                        UBSAN_OPTIONS='print_stacktrace=1:log_path=' + os.path.join(self.reports, 'ubsan'))
        if self.user:
            # The results folder stays root's, closed to listing: the program writes only
            # its reports, its trace and the opener's notes there, and a file dialog can
            # neither show the folder nor put a "Neuer Ordner" into it.
            os.chmod(self.results, 0o711)
            for d in (self.work, self.reports):
                os.chown(d, self.user.pw_uid, self.user.pw_gid)
            self.hand_over(self.opened)
        self.display = display
        self.xvfb = None
        self.screen = None
        self.proc = None
        self.trace = None
        self.starts = 0
        self.ftp = None       # the FTP server
        self.ftp_port = None  # its port; 0 when it could not start

    def start_display(self):
        if self.display:
            display = self.display
        else:
            self.xvfb = subprocess.Popen(['Xvfb', '-displayfd', '1', '-screen', '0', '%dx%dx24' % (WIDTH, HEIGHT)],
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            number = self.xvfb.stdout.readline().decode().strip()
            if not number:
                raise HarnessError('Xvfb did not start')
            display = ':' + number
        # TMPDIR (above) is a folder of its own: the program's one-instance lock lives
        # there, so a copy the user has open does not take the monkey's starts over.
        self.env.update(DISPLAY=display, QT_QPA_PLATFORM='xcb')
        self.screen = Screen(display)

    def start(self):
        if self.screen is None:
            self.start_display()
        folder = os.path.join(self.work, 'bin')
        home = os.path.join(self.work, 'home')
        for d in (folder, home):
            shutil.rmtree(d, ignore_errors=True)
        shutil.copytree(self.src, folder, symlinks=True)
        os.makedirs(home)
        self.start_ftp()
        if self.ftp_port:
            self.set_ftp(os.path.join(folder, 'projekt', 'data', 'ftp.db'))
        if self.user:
            for d in (folder, home):
                self.give(d)
        self.starts += 1
        trace = os.path.join(self.results, 'trace-%d.txt' % self.starts)
        if self.user:
            self.hand_over(trace)
        self.env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, '.config'), VK_UI_TRACE=trace)
        self.trace = Trace(trace)
        with open(self.output, 'a') as out:
            out.write('--- start %d\n' % self.starts)
            out.flush()
            self.launch([os.path.join(folder, 'vendrakor')], out)
        # Up when a window of it answers: the main window, or a box that came first (an
        # error of the start).
        end = time.time() + START_SECONDS
        while not self.ended() and time.time() < end:
            if self.screen.ping(self.proc.pid, 1):
                break
            time.sleep(0.2)
        else:
            if not self.ended():
                raise Hung('the program showed no window that answers within %d s of its start' % START_SECONDS)
            self.stop_program()
            if not self.findings():
                raise HarnessError('the program ended at its start (exit %s); its output: %s'
                                   % (self.proc.returncode, self.output))
            return
        self.trace.read()
        front = self.trace.front() or self.trace.main
        if front:
            x, y, w, h = front.rect
            self.xdo('mousemove', str(x + w // 2), str(y + h * 2 // 3), 'click', '1')  # the window takes the keys

    def start_ftp(self):
        """Starts the FTP server once; without pyftpdlib the run goes on without it."""
        if self.ftp_port is not None:
            return
        root = os.path.join(self.work, 'ftp')
        os.makedirs(root)
        command = [sys.executable, '-c', FTP_SERVER, root, str(FTP_BUDGET), FTP_USER, FTP_PASSWORD]
        if self.user:
            os.chown(root, self.user.pw_uid, self.user.pw_gid)
            command = ['setpriv', '--reuid=%d' % self.user.pw_uid, '--regid=%d' % self.user.pw_gid,
                       '--clear-groups', '--'] + command
        with open(os.path.join(self.results, 'ftp.txt'), 'a') as log:
            self.ftp = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=log, stdin=subprocess.DEVNULL,
                                        text=True)
        port = self.ftp.stdout.readline().strip()
        self.ftp_port = int(port) if port.isdigit() else 0
        if not self.ftp_port:
            print('no FTP server (python3-pyftpdlib missing? see ftp.txt in the results): '
                  'the upload\'s windows stay out of reach', file=sys.stderr)

    def set_ftp(self, table):
        """Points the FTP settings of the copy's project at the server."""
        if not os.path.exists(table):
            return
        db = sqlite3.connect(table)
        try:
            with db:
                values = ('127.0.0.1', self.ftp_port, FTP_USER, FTP_PASSWORD, '/')
                if db.execute('UPDATE "ftp" SET "Host"=?, "Port"=?, "Username"=?, "Password"=?, "Directory"=?',
                              values).rowcount == 0:
                    db.execute('INSERT INTO "ftp" ("Host", "Port", "Username", "Password", "Directory") '
                               'VALUES (?, ?, ?, ?, ?)', values)
        except sqlite3.Error as e:
            print('the FTP settings of the copy stay as they are: %s' % e, file=sys.stderr)
        finally:
            db.close()

    def command(self, program):
        """How the program is started: in the sandbox when the monkey runs as root."""
        if not self.user:
            return program
        return (['unshare', '--mount', '--propagation', 'private', '--', 'sh', '-c', SANDBOX, 'sh', self.work,
                 self.results, 'setpriv', '--reuid=%d' % self.user.pw_uid, '--regid=%d' % self.user.pw_gid,
                 '--clear-groups', '--'] + program)

    def hand_over(self, path):
        """Creates an empty file in the results folder that the program's user may write."""
        open(path, 'a').close()
        os.chown(path, self.user.pw_uid, self.user.pw_gid)

    def give(self, folder):
        """Hands a folder and all in it to the program's user."""
        uid, gid = self.user.pw_uid, self.user.pw_gid
        os.chown(folder, uid, gid, follow_symlinks=False)
        for base, dirs, files in os.walk(folder):
            for name in dirs + files:
                os.chown(os.path.join(base, name), uid, gid, follow_symlinks=False)

    def xdo(self, *args):
        subprocess.run(['xdotool'] + list(args), env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def act(self, line):
        kind, _, arg = line.partition(' ')
        if kind in ('click', 'dblclick', 'rclick'):
            x, y = arg.split()
            self.xdo('mousemove', x, y, 'click', '--repeat', '2' if kind == 'dblclick' else '1',
                     '3' if kind == 'rclick' else '1')
        elif kind == 'key':
            self.xdo('key', arg)
        elif kind == 'type':
            self.xdo('type', '--delay', '5', arg)
        elif kind == 'menu':
            # The menu bar by keys: Alt, over to the menu, down to the item.
            m, k = (int(v) for v in arg.split())
            self.xdo('key', 'alt')
            self.xdo('key', *(['Right'] * m + ['Down'] * (k + 1) + ['Return']))

    def answers(self, seconds):
        """Waits until the program has handled what it was sent. Raises Hung when it does
        not answer within seconds; False when it has ended."""
        end = time.time() + seconds
        alive = lambda: not self.ended()
        while alive():
            answer = self.screen.ping(self.proc.pid, max(0.1, end - time.time()), alive)
            if answer:
                return True
            if not alive():
                break
            if time.time() >= end:
                since = time.strftime('%H:%M:%S', time.localtime(end - seconds))
                raise Hung('no answer to a window-system ping since %s (%g s)' % (since, seconds) if answer is False
                           else 'the program shows no window since %s, yet runs on (%g s)' % (since, seconds))
            if answer is None:
                time.sleep(0.2)
        return False

    def backtrace(self):
        """Where the program's threads stand, kept in the results folder; its path or ''."""
        if not shutil.which('gdb') or self.proc is None or self.ended():
            return ''
        path = os.path.join(self.results, 'hang-backtrace.txt')
        with open(path, 'w') as f:
            try:
                subprocess.run(['gdb', '-p', str(self.proc.pid), '-batch', '-ex', 'thread apply all bt 40'],
                               stdout=f, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=120)
            except subprocess.TimeoutExpired:
                return ''
        return path

    def findings(self):
        if not os.path.isdir(self.reports):
            raise HarnessError('the sanitizer reports folder %s is gone (removed during the run); '
                               'findings of this run are lost, the run has no result' % self.reports)
        return sorted(os.path.join(self.reports, f) for f in os.listdir(self.reports))

    def launch(self, program, out):
        """Starts the program in a process group of its own, which stop_program ends whole."""
        self.stop_program()
        self.proc = subprocess.Popen(self.command(program), cwd=self.work, env=self.env, stdout=out,
                                     stderr=subprocess.STDOUT, start_new_session=True)

    def ended(self):
        """True when the program has ended. It is left unreaped until stop_program, so that
        its number, which names its process group, is not given to another meanwhile."""
        if self.proc.returncode is not None:
            return True
        try:
            return os.waitid(os.P_PID, self.proc.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None
        except ChildProcessError:
            return True

    def stop_program(self):
        """Ends the program, also a stopped or hung one, and what it started (a viewer, a
        browser), which may outlive it."""
        if not self.proc or self.proc.returncode is not None:
            return
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()

    def close(self):
        self.stop_program()
        if self.ftp:
            self.ftp.kill()
            self.ftp.wait()
            self.ftp.stdout.close()
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()
        # The copy of the program folder is of no use after the run (it is as big as the
        # program); what a finding needs is in the results folder.
        shutil.rmtree(self.work, ignore_errors=True)


class Monkey:
    """Chooses the actions and keeps count of what they reached."""

    def __init__(self, rng, screen_size):
        self.rng = rng
        self.width, self.height = screen_size
        self.menu_counts = {}
        self.pages = {}
        self.clicked = {}   # (window or page, button) -> clicks
        self.leads = {}     # menu item -> the page it showed last
        self.windows = {}   # (origin, name) -> times met
        self.titles = {}    # (origin, name) -> titles seen
        self.tries = {}     # menu item -> times chosen in vain since the program's start

    def note(self, trace):
        for origin, what, title in trace.met:
            if what.startswith('page '):
                page = what[5:]
                self.pages[page] = self.pages.get(page, 0) + 1
                if origin:
                    self.leads[origin] = page
            else:
                self.windows[(origin, what)] = self.windows.get((origin, what), 0) + 1
                if title:
                    self.titles.setdefault((origin, what), set()).add(title)
        trace.met = []

    def point_in(self, rect):
        x, y, w, h = rect
        return self.rng.randint(x, x + max(0, w - 1)), self.rng.randint(y, y + max(0, h - 1))

    def click_in(self, rect, kind='click'):
        x, y = self.point_in(rect)
        x = min(max(x, 0), self.width - 1)
        y = min(max(y, 0), self.height - 1)
        return '%s %d %d' % (kind, x, y)

    def target(self, where, targets):
        """A click on one of the buttons, those clicked least first."""
        keys = [(where, text or rect) for rect, text in targets]
        weights = [1.0 / (1 + self.clicked.get(k, 0)) ** 2 for k in keys]
        i = self.rng.choices(range(len(targets)), weights)[0]
        self.clicked[keys[i]] = self.clicked.get(keys[i], 0) + 1
        return self.click_in(targets[i][0])

    def choose(self, trace):
        r = self.rng.random()
        front = trace.front()
        if not front and any(n >= RESTART_TRIES and self.unreached(item) for item, n in self.tries.items()):
            # Its windows stay out of reach: the actions spoilt what they need (the FTP
            # settings of the upload, say). A fresh copy has it again.
            self.tries = {}
            return 'restart'
        if front and front.kind == 'popup':
            # A popup that stays (a file name completer offers the next folder's names
            # after each choice) is left by Escape after a few actions.
            front.actions += 1
            if front.actions > POPUP_ACTIONS:
                return 'key Escape'
            if r < 0.45:
                return 'key ' + self.rng.choice(POPUP_KEYS)
            return self.click_in(front.rect)
        if front:
            front.actions += 1
            if front.actions > WINDOW_ACTIONS:
                # Long enough in this one: away with it (Escape answers every dialog;
                # one that stays gets the clicks of its buttons meanwhile).
                if front.actions % 3 or not front.targets:
                    return 'key Escape'
                return self.target(front.name, front.targets)
            if r < 0.30 and front.targets:
                return self.target(front.name, front.targets)
            if r < 0.55:
                return self.click_in(front.rect)
            if r < 0.58:
                return self.click_in(front.rect, 'dblclick')
            if r < 0.60:
                return self.click_in(front.rect, 'rclick')
            if r < 0.83:
                return 'key ' + self.rng.choice(WINDOW_KEYS)
            return 'type ' + self.rng.choice(PATHS if front.name == 'QFileDialog' and r < 0.93 else TEXTS)
        main = trace.main.rect if trace.main else (0, 0, self.width, self.height - 110)
        # A page with a window not reached yet keeps the monkey longer, at its buttons.
        waits = self.waits_on(trace.page)
        if r < (0.04 if waits else 0.12) and trace.menu:
            # The items chosen least come first, and those that lead to a window not
            # reached yet, or may lead to a page not reached yet.
            weights = [(4.0 if self.unreached(item[2]) or self.may_show_a_new_page(item[2]) else 1.0) /
                       (1 + self.menu_counts.get(item[2], 0)) ** 2 for item in trace.menu]
            m, k, name, _ = self.rng.choices(trace.menu, weights)[0]
            if self.unreached(name):
                self.tries[name] = self.tries.get(name, 0) + 1
            return 'menu %d %d' % (m, k)
        if r < (0.65 if waits else 0.45) and trace.main and trace.main.targets:
            return self.target(trace.page, trace.main.targets)
        if r < 0.62:
            return self.click_in(main)
        if r < 0.66:
            return self.click_in(main, 'dblclick')
        if r < 0.68:
            return self.click_in(main, 'rclick')
        if r < 0.88:
            return 'key ' + self.rng.choice(KEYS)
        return 'type ' + self.rng.choice(TEXTS)

    def reached(self, origin, window):
        """True when the window was met from origin. The program's own windows open from one
        place alone and count from any: the upload's window comes over whatever page is
        shown when the generation before it ends."""
        if (origin, window) in self.windows:
            return True
        return window not in SHARED_WINDOWS and any(w == window for _, w in self.windows)

    def unreached(self, item):
        """True when the menu item, or the page it shows, leads to a window not reached yet."""
        here = (item, self.leads.get(item))
        return any(origin in here and not self.reached(origin, window) for origin, window in EXPECTED_WINDOWS)

    def may_show_a_new_page(self, item):
        """True while a page is not reached yet and the menu item has shown none so far
        (the burn page comes only after a question, a folder and a generation)."""
        return item not in self.leads and any(p not in self.pages for p in EXPECTED_PAGES)

    def waits_on(self, page):
        """True when a button of the page leads to a window not reached yet."""
        return any(origin == page and not self.reached(origin, window) for origin, window in EXPECTED_WINDOWS)

    def chose(self, line, trace):
        """Notes a menu item the action chooses, so the windows it opens are counted for it;
        returns the item's menu and text, or ''."""
        trace.action += 1
        trace.last_menu = ''
        if line.startswith('menu '):
            m, k = (int(v) for v in line.split()[1:3])
            for mm, kk, name, label in trace.menu:
                if (mm, kk) == (m, k):
                    self.menu_counts[name] = self.menu_counts.get(name, 0) + 1
                    trace.last_menu = name
                    return label
        return ''

    def report(self, trace_menu):
        lines = []
        lines.append('pages reached: ' + (', '.join('%s %d' % (p, n) for p, n in sorted(self.pages.items())) or '-'))
        never = [p for p in EXPECTED_PAGES if p not in self.pages]
        lines.append('pages never reached: ' + (', '.join(never) or 'none'))
        labels = {name: label for _, _, name, label in trace_menu}
        lines.append('menu items chosen: ' + (', '.join(
            '%s %d' % (labels.get(n, n), c) for n, c in sorted(self.menu_counts.items())) or '-'))
        unchosen = [labels[n] for _, _, n, _ in trace_menu if n not in self.menu_counts]
        lines.append('menu items never chosen: ' + (', '.join(unchosen) or 'none'))
        lines.append('windows met (from where: window, times):')
        for (origin, name), n in sorted(self.windows.items()):
            titles = ' / '.join('"%s"' % t for t in sorted(self.titles.get((origin, name), ())))
            lines.append('  %s: %s %s %d' % (labels.get(origin, origin or '?'), name, titles, n))
        missing = ['%s: %s' % (labels.get(o, o), w) for o, w in EXPECTED_WINDOWS if not self.reached(o, w)]
        lines.append('windows never reached: ' + (', '.join(missing) or 'none'))
        return lines


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('mode', choices=['run', 'replay'])
    ap.add_argument('log', nargs='?')
    ap.add_argument('--bin', required=True, help='the program folder (build-asan/bin)')
    ap.add_argument('--seconds', type=float, default=600)
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--until', type=int, default=0, help='replay: stop before this action')
    ap.add_argument('--display', default=os.environ.get('VK_MONKEY_DISPLAY') or None,
                    help='an X display to use instead of an Xvfb of its own (VK_MONKEY_DISPLAY)')
    ap.add_argument('--hang-seconds', type=float,
                    default=float(os.environ.get('VK_MONKEY_HANG_SECONDS') or HANG_SECONDS),
                    help='a program that answers no ping for this long hangs (VK_MONKEY_HANG_SECONDS)')
    a = ap.parse_args()
    stop_on_signals()
    try:
        s = Session(a.bin, a.display)
    except HarnessError as e:
        print('harness error: %s' % e, file=sys.stderr)
        return 2
    print('results: %s' % s.results, flush=True)
    n = [0]
    state = {}
    stopped = ''
    try:
        found, other = run(s, a, n, state)
    except HarnessError as e:
        print('harness error at action %d: %s' % (n[0], e), file=sys.stderr)
        print('log: %s' % s.actions_log, file=sys.stderr)
        return 2
    except Stopped as e:
        stopped = 'the run was stopped from outside (%s) after action %d' % (e, n[0])
        found, other = (s.findings() if os.path.isdir(s.reports) else []), ''
    finally:
        s.close()
    print('%d actions, %d starts; results: %s' % (n[0], s.starts, s.results))
    monkey = state.get('monkey')
    if monkey:
        for line in monkey.report(state.get('menu', [])):
            print(line)
    print('log: %s' % s.actions_log)
    if other:
        print(other)
    for f in found:
        print('sanitizer report:', f)
    if found or other:
        return 1
    if stopped:
        print(stopped)
        return 2  # no finding, and no full run either
    return 0


def run(s, a, n, state):
    """Runs the actions; returns the sanitizer reports found and what other finding (a
    hang, a crash) stopped the run, or ''.
    n[0] counts the actions; state takes the monkey, for the report."""
    found = []
    with open(s.actions_log, 'w') as log:
        def hang(e, line):
            where = 'after action %d (%s)' % (n[0], line) if n[0] else 'at the start'
            stamp = time.strftime('%H:%M:%S')
            log.write('# hung %s at %s: %s\n' % (where, stamp, e))
            log.flush()
            trace = s.backtrace()
            return 'the program stopped answering %s at %s: %s%s' % (where, stamp, e,
                                                                     '; backtrace: ' + trace if trace else '')

        try:
            s.start()
        except Hung as e:
            return s.findings(), hang(e, '')
        log.write('start\n')
        monkey = Monkey(random.Random(a.seed), s.screen.size)
        state['monkey'] = monkey
        if a.mode == 'run':
            end = time.time() + a.seconds
            actions = iter(lambda: monkey.choose(s.trace), None)
        else:
            with open(a.log) as f:
                lines = [l.rstrip('\n') for l in f]
            end = float('inf')
            actions = iter(lines[:a.until] if a.until else lines)
        last = ''  # the last action made
        for line in actions:
            if time.time() > end:
                break
            line = line.split('\t#')[0].strip()
            if line in ('start', '') or line.startswith('#'):
                continue
            if s.ended():
                s.stop_program()
                code = s.proc.returncode
                log.write('# the program ended (%s)\n' % code)
                found = s.findings()
                if found:
                    break
                if code != 0:
                    # A crash without a report (a build without sanitizers) is a finding too.
                    ended = 'signal %d' % -code if code < 0 else 'exit %d' % code
                    return [], 'the program ended with %s after action %d (%s)' % (ended, n[0], last)
                try:
                    s.start()
                except Hung as e:
                    return s.findings(), hang(e, 'a new start')
                log.write('start\n')
                if a.mode == 'run':
                    continue  # the action was chosen for the window that went
            s.trace.read()
            where = s.trace.where()
            chosen = monkey.chose(line, s.trace)
            if line == 'restart':
                log.write('restart\t# %s\n' % where)
                log.flush()
                n[0] += 1
                last = line
                s.stop_program()
                try:
                    s.start()
                except Hung as e:
                    return s.findings(), hang(e, 'a new start')
                state['menu'] = s.trace.menu
                continue
            s.act(line)
            last = line
            n[0] += 1
            log.write('%s\t# %s%s\n' % (line, where, ' > ' + chosen if chosen else ''))
            log.flush()
            s.findings()  # a lost reports folder stops the run at the action that lost it
            time.sleep(PAUSE)
            try:
                s.answers(a.hang_seconds)
            except Hung as e:
                return s.findings(), hang(e, line)
            finally:
                s.trace.read()
                monkey.note(s.trace)
                state['menu'] = s.trace.menu
        time.sleep(2)
        return found or s.findings(), ''


if __name__ == '__main__':
    sys.exit(main())
