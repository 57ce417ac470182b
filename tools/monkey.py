#!/usr/bin/env python3
"""Random clicks and keys into the program, to find crashes no scripted test thought of.

Meant for the sanitizer build (tools/build.sh monkey builds it and starts this):

  tools/monkey.py run --bin build-asan/bin [--seconds 600] [--seed 1]
  tools/monkey.py replay ACTIONS.LOG --bin build-asan/bin [--until N]

Each run works on a copy of the program folder (its default project included) in a
temporary folder with a home of its own, on an Xvfb display of its own, so nothing of
the user's is touched. A program that ends is started again on a fresh copy. When the
sanitizer reports, the run stops and names the report and the log of the actions that
led to it; replaying that log on a fresh copy usually repeats the finding. Reports and
the action log live in a results folder of their own, outside everything the program
is given; when that folder is lost anyway, the run stops with a harness error (exit 2).
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

KEYS = ['Tab', 'Return', 'Escape', 'Up', 'Down', 'Left', 'Right', 'Delete', 'space', 'F1', 'F2', 'F3', 'F4', 'F5',
        'F6', 'F7', 'F8', 'ctrl+s', 'Insert', 'Page_Down', 'Home', 'End', 'BackSpace', 'alt+Down', 'ctrl+c',
        'ctrl+v', 'ctrl+x', 'ctrl+z', 'shift+Tab']
TEXTS = ['abc', '12', '-5', '1,5', 'x' * 60, 'y' * 120, 'Ä', '0', '99999999999', '<b>', "'", '"']
WIDTH, HEIGHT = 1280, 900


class HarnessError(Exception):
    """The harness itself cannot go on; the run has no result."""


class Session:
    def __init__(self, program_folder):
        self.src = os.path.abspath(program_folder)
        self.work = tempfile.mkdtemp(prefix='vk-monkey-')
        # The sanitizer's reports live outside every folder the program works in or
        # offers in its dialogs (its working and temporary folder, its home, its program
        # folder): a random click on "Löschen" in a file dialog must not take them.
        self.results = tempfile.mkdtemp(prefix='vk-monkey-results-')
        self.reports = os.path.join(self.results, 'reports')
        os.makedirs(self.reports)
        self.actions_log = os.path.join(self.results, 'actions.log')
        self.env = dict(os.environ, BROWSER='/bin/true', TMPDIR=self.work,
                        ASAN_OPTIONS='detect_leaks=0:log_path=' + os.path.join(self.reports, 'asan'),
                        UBSAN_OPTIONS='print_stacktrace=1:log_path=' + os.path.join(self.reports, 'ubsan'))
        self.xvfb = None
        self.proc = None

    def start_display(self):
        self.xvfb = subprocess.Popen(['Xvfb', '-displayfd', '1', '-screen', '0', '%dx%dx24' % (WIDTH, HEIGHT)],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        display = self.xvfb.stdout.readline().decode().strip()
        if not display:
            sys.exit('Xvfb did not start')
        # TMPDIR (above) is a folder of its own: the program's one-instance lock lives
        # there, so a copy the user has open does not take the monkey's starts over.
        self.env.update(DISPLAY=':' + display, QT_QPA_PLATFORM='xcb')

    def start(self):
        if self.xvfb is None:
            self.start_display()
        folder = os.path.join(self.work, 'bin')
        home = os.path.join(self.work, 'home')
        for d in (folder, home):
            shutil.rmtree(d, ignore_errors=True)
        shutil.copytree(self.src, folder, symlinks=True)
        os.makedirs(home)
        self.env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, '.config'))
        self.proc = subprocess.Popen([os.path.join(folder, 'vendrakor')], cwd=self.work, env=self.env,
                                     stdout=open(os.path.join(self.work, 'program.txt'), 'a'), stderr=subprocess.STDOUT)
        time.sleep(6)
        self.xdo('mousemove', str(WIDTH // 2), str(HEIGHT * 2 // 3), 'click', '1')  # the window takes the keys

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

    def findings(self):
        if not os.path.isdir(self.reports):
            raise HarnessError('the sanitizer reports folder %s is gone (removed during the run); '
                               'findings of this run are lost, the run has no result' % self.reports)
        return sorted(os.path.join(self.reports, f) for f in os.listdir(self.reports))

    def close(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        if self.xvfb:
            self.xvfb.terminate()


def random_action(rng):
    r = rng.random()
    if r < 0.55:
        return 'click %d %d' % (rng.randint(0, WIDTH - 21), rng.randint(0, HEIGHT - 110))
    if r < 0.60:
        return 'dblclick %d %d' % (rng.randint(0, WIDTH - 21), rng.randint(0, HEIGHT - 110))
    if r < 0.63:
        return 'rclick %d %d' % (rng.randint(0, WIDTH - 21), rng.randint(0, HEIGHT - 110))
    if r < 0.85:
        return 'key ' + rng.choice(KEYS)
    return 'type ' + rng.choice(TEXTS)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('mode', choices=['run', 'replay'])
    ap.add_argument('log', nargs='?')
    ap.add_argument('--bin', required=True, help='the program folder (build-asan/bin)')
    ap.add_argument('--seconds', type=float, default=600)
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--until', type=int, default=0, help='replay: stop before this action')
    a = ap.parse_args()
    s = Session(a.bin)
    n = [0]
    try:
        found = run(s, a, n)
    except HarnessError as e:
        print('harness error at action %d: %s' % (n[0], e), file=sys.stderr)
        print('log: %s' % s.actions_log, file=sys.stderr)
        return 2
    finally:
        s.close()
    print('%d actions; log: %s' % (n[0], s.actions_log))
    for f in found:
        print('sanitizer report:', f)
    return 1 if found else 0


def run(s, a, n):
    """Runs the actions; returns the sanitizer reports found. n[0] counts the actions."""
    found = []
    with open(s.actions_log, 'w') as log:
        s.start()
        log.write('start\n')
        if a.mode == 'run':
            rng = random.Random(a.seed)
            end = time.time() + a.seconds
            actions = iter(lambda: random_action(rng), None)
        else:
            lines = [l.rstrip('\n') for l in open(a.log)]
            end = float('inf')
            actions = iter(lines[:a.until] if a.until else lines)
        for line in actions:
            if time.time() > end:
                break
            if line in ('start', '') or line.startswith('#'):
                continue
            if s.proc.poll() is not None:
                log.write('# the program ended (%s)\n' % s.proc.returncode)
                found = s.findings()
                if found:
                    break
                s.start()
                log.write('start\n')
            s.act(line)
            log.write(line + '\n')
            log.flush()
            n[0] += 1
            s.findings()  # a lost reports folder stops the run at the action that lost it
            time.sleep(0.12)
        time.sleep(2)
        return found or s.findings()


if __name__ == '__main__':
    sys.exit(main())
