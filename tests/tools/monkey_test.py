"""The monkey harness keeps the sanitizer's reports where the program cannot delete
them, and a lost reports folder is a clear harness error, not a crash of the harness.
It counts the windows a menu item leads to for that item, removes its copy of the
program when it ends (also when it is stopped from outside), keeps the program in a
sandbox when run by root, and a program that stops answering or crashes fails the run."""
import ftplib
import importlib.util
import io
import os
import pwd
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

module_spec = importlib.util.spec_from_file_location('monkey', os.environ['VK_MONKEY'])
monkey = importlib.util.module_from_spec(module_spec)
module_spec.loader.exec_module(monkey)


def read(path):
    with open(path) as f:
        return f.read()


def write(path, text):
    with open(path, 'w') as f:
        f.write(text)


def trace_path(test):
    """A trace file's path in a folder of its own that goes with the test."""
    folder = tempfile.mkdtemp(prefix='vk-monkey-test-trace-')
    test.addCleanup(shutil.rmtree, folder)
    return os.path.join(folder, 'trace.txt')


class MonkeyHarness(unittest.TestCase):
    def setUp(self):
        self.program = tempfile.mkdtemp(prefix='vk-monkey-test-bin-')
        self.session = monkey.Session(self.program)

    def tearDown(self):
        self.session.close()
        for d in (self.program, self.session.work, self.session.results):
            shutil.rmtree(d, ignore_errors=True)

    def test_reports_and_the_stand_in_opener_survive_a_program_that_empties_its_folders(self):
        s = self.session
        write(os.path.join(s.reports, 'asan.1234'), 'ERROR: AddressSanitizer')
        # What a "Löschen" in the program's file dialog can reach: its working folder,
        # its temporary folder and its home, all of which it is given by the harness.
        home = os.path.join(s.work, 'home')
        os.makedirs(home)
        subprocess.run(['/bin/sh', '-c', 'rm -rf -- "$PWD"/* "$TMPDIR"/* "$HOME"'], cwd=s.work,
                       env=dict(s.env, HOME=home), check=True)
        for folder in (s.work, s.env['TMPDIR'], home):
            self.assertFalse(os.path.realpath(s.reports).startswith(os.path.realpath(folder) + os.sep), folder)
        self.assertEqual(s.findings(), [os.path.join(s.reports, 'asan.1234')])
        self.assertIn(s.reports, s.env['ASAN_OPTIONS'])
        # Else the system's opener starts a browser.
        self.assertEqual(shutil.which('xdg-open', path=s.env['PATH']),
                         os.path.join(s.env['PATH'].split(os.pathsep)[0], 'xdg-open'))
        subprocess.run(['xdg-open', 'file:///help.html'], env=s.env, check=True)
        self.assertEqual(read(s.opened), 'file:///help.html\n')

    def test_what_the_program_started_ends_with_it(self):
        # A viewer or browser the program started outlives it; the run ends it, as the
        # program itself, ended or not.
        s = self.session
        for program_ends in (True, False):
            with self.subTest(program_ends=program_ends):
                marker = os.path.join(s.work, 'child-%s' % program_ends)
                with open(os.devnull, 'w') as out:
                    s.launch(['sh', '-c', 'sleep 600 & echo $! > "$1"; [ "$2" = True ] || wait', 'sh', marker,
                              str(program_ends)], out)
                deadline = time.time() + 120  # a watchdog, no measure
                while not (os.path.exists(marker) and read(marker).endswith('\n')) and time.time() < deadline:
                    time.sleep(0.05)
                child = int(read(marker))
                while program_ends and not s.ended() and time.time() < deadline:
                    time.sleep(0.05)
                self.assertEqual(s.ended(), program_ends)
                self.assertIn(state_of(child), ('R', 'S'))
                s.stop_program()
                while os.path.exists('/proc/%d' % child) and state_of(child) != 'Z' and time.time() < deadline:
                    time.sleep(0.05)
                self.assertFalse(os.path.exists('/proc/%d' % child) and state_of(child) != 'Z', 'the child lives on')

    def test_a_lost_reports_folder_is_a_harness_error(self):
        s = self.session
        shutil.rmtree(s.reports)
        with self.assertRaises(monkey.HarnessError) as e:
            s.findings()
        self.assertIn(s.reports, str(e.exception))

    def test_the_copy_of_the_program_goes_when_the_run_ends(self):
        s = self.session
        write(os.path.join(s.reports, 'asan.1'), 'ERROR: AddressSanitizer')
        os.makedirs(os.path.join(s.work, 'bin', 'projekt'))
        s.close()
        self.assertFalse(os.path.exists(s.work))
        self.assertEqual(s.findings(), [os.path.join(s.reports, 'asan.1')])

    def test_the_copy_uploads_to_a_server_of_the_run_until_its_budget_is_spent(self):
        s = self.session
        table = os.path.join(self.program, 'ftp.db')
        db = sqlite3.connect(table)
        db.execute('CREATE TABLE "ftp" ("Host" VARCHAR(100), "Port" INTEGER, "Username" VARCHAR(100), '
                   '"Password" VARCHAR(100), "Passiv" BOOLEAN, "Directory" VARCHAR(100))')
        db.execute('INSERT INTO "ftp" VALUES (NULL, 21, NULL, NULL, 1, \'/shop\')')
        db.commit()
        db.close()
        budget = monkey.FTP_BUDGET
        monkey.FTP_BUDGET = 1000
        try:
            s.start_ftp()
        finally:
            monkey.FTP_BUDGET = budget
        s.set_ftp(table)
        db = sqlite3.connect(table)
        rows = db.execute('SELECT "Host", "Port", "Username", "Password", "Passiv", "Directory" FROM "ftp"').fetchall()
        db.close()
        self.assertEqual(rows, [('127.0.0.1', s.ftp_port, 'shop', 'geheim', 1, '/')])
        ftp = ftplib.FTP()
        ftp.connect('127.0.0.1', s.ftp_port, timeout=60)
        ftp.login(rows[0][2], rows[0][3])
        ftp.storbinary('STOR a.html', io.BytesIO(b'x' * 600))
        with self.assertRaises(Exception):
            ftp.storbinary('STOR b.bin', io.BytesIO(b'y' * 100000))  # /dev/zero, say
        with self.assertRaises(ftplib.error_perm) as refused:
            ftp.storbinary('STOR c.html', io.BytesIO(b'z'))
        self.assertTrue(str(refused.exception).startswith('552'), refused.exception)
        ftp.close()
        self.assertEqual(os.path.getsize(os.path.join(s.work, 'ftp', 'a.html')), 600)
        self.assertFalse(os.path.exists(os.path.join(s.work, 'ftp', 'c.html')))
        server = s.ftp
        s.close()
        self.assertIsNotNone(server.poll())
        self.assertFalse(os.path.exists(s.work))

    @unittest.skipUnless(os.geteuid() == 0, 'only root runs the program in a sandbox')
    def test_run_by_root_the_program_writes_only_its_own_folders(self):
        s = self.session
        outside = tempfile.mkdtemp(prefix='vk-monkey-test-outside-')
        self.addCleanup(shutil.rmtree, outside)
        os.chmod(outside, 0o777)  # nobody could write there, but for the sandbox
        # What it may write in the results folder: its reports, and the notes of its
        # desktop opener. The folder itself it can neither list nor add to.
        probe = ('id -u > "$1/in-work"; echo r > "$2/reports/asan.9"; echo o >> "$2/opened.txt";'
                 'mkdir "$2/Neuer Ordner"; rm -rf "$2/tools"; ls "$2"; touch "$3/outside";'
                 'touch /dev/shm/vk-monkey-probe; echo x > /dev/null')
        done = subprocess.run(s.command(['sh', '-c', probe, 'sh', s.work, s.results, outside]),
                              capture_output=True, text=True)
        self.assertEqual(read(os.path.join(s.work, 'in-work')).strip(), str(pwd.getpwnam('nobody').pw_uid))
        self.assertEqual(s.findings(), [os.path.join(s.reports, 'asan.9')])
        self.assertEqual(read(s.opened), 'o\n')
        self.assertEqual(sorted(os.listdir(s.results)), ['opened.txt', 'reports', 'tools'])
        self.assertEqual(os.listdir(os.path.join(s.results, 'tools')), ['xdg-open'])
        self.assertEqual(done.stdout, '')
        self.assertIn('Permission denied', done.stderr)
        self.assertEqual(os.listdir(outside), [])
        self.assertFalse(os.path.exists('/dev/shm/vk-monkey-probe'))
        self.assertIn('Read-only file system', done.stderr)


class TraceOrigins(unittest.TestCase):
    """A window is counted for the menu item that led to it, also when it follows a
    question the same action answered; other windows for the page they opened on."""

    def test_origins(self):
        path = trace_path(self)
        trace = monkey.Trace(path)
        mk = monkey.Monkey(monkey.random.Random(1), (1280, 900))

        def emit(*lines):
            with open(path, 'a') as f:
                f.write(''.join('\t'.join(line) + '\n' for line in lines))
            trace.read()

        emit(['menu', '0', 'Datenbanken', '0', 'actionWriteBackup', 'Backup erstellen'],
             ['page', 'StartForm'], ['shown', '1', 'window', 'HauptForm', 'Vendrakor', '0', '0,0,1260,770'])
        steps = [
            # (the action, what the program then shows)
            ('menu 0 0', [['shown', '2', 'dialog', 'QMessageBox', 'Bestätigen', '1', '500,300,300,100'],
                          ['target', '2', '510,360,80,24', 'Ja']]),
            ('click 520 370', [['hidden', '2'], ['page', 'StartForm'],
                               ['shown', '3', 'dialog', 'QFileDialog', 'Speichern', '1', '300,140,620,410']]),
            ('key Escape', [['hidden', '3']]),
            ('click 10 10', [['page', 'InhaltForm'],
                             ['shown', '4', 'dialog', 'QMessageBox', 'Warnung', '1', '500,300,300,100']]),
            ('key Return', [['hidden', '4'], ['shown', '5', 'popup', 'QMenu', '', '0', '6,19,199,126']]),
        ]
        for line, shown in steps:
            self.assertEqual(mk.chose(line, trace), 'Datenbanken > Backup erstellen' if line == 'menu 0 0' else '')
            emit(*shown)
            mk.note(trace)
        self.assertEqual(mk.windows, {('actionWriteBackup', 'QMessageBox'): 1,
                                      ('actionWriteBackup', 'QFileDialog'): 1,
                                      ('InhaltForm', 'QMessageBox'): 1})
        self.assertEqual(mk.pages, {'StartForm': 2, 'InhaltForm': 1})
        self.assertEqual(trace.where(), 'page InhaltForm | QMenu')
        self.assertEqual(mk.menu_counts, {'actionWriteBackup': 1})


class LongStays(unittest.TestCase):
    """The monkey leaves a window, and a popup, it has spent long enough in: Escape, or
    for a window that stays, its buttons."""

    def test_leaves_a_popup_and_a_window(self):
        path = trace_path(self)
        with open(path, 'w') as f:
            f.write('page\tStartForm\n'
                    'shown\t1\twindow\tHauptForm\tVendrakor\t0\t0,0,1260,770\n'
                    'shown\t2\tdialog\tQFileDialog\tÖffnen\t1\t300,140,620,410\n'
                    'target\t2\t800,500,80,24\tAbbrechen\n'
                    'shown\t3\tpopup\tQListView\t\t0\t400,300,200,100\n')
        trace = monkey.Trace(path)
        trace.read()
        mk = monkey.Monkey(monkey.random.Random(1), (1280, 900))
        for _ in range(monkey.POPUP_ACTIONS):
            mk.choose(trace)
        self.assertEqual([mk.choose(trace) for _ in range(5)], ['key Escape'] * 5)
        trace.open.pop()  # the popup went
        for _ in range(monkey.WINDOW_ACTIONS):
            mk.choose(trace)
        later = [mk.choose(trace) for _ in range(9)]
        self.assertEqual(later.count('key Escape'), 6, later)
        self.assertTrue(all(a == 'key Escape' or re.fullmatch(r'click (8[0-7]\d) (5[0-2]\d)', a) for a in later),
                        later)


class Aim(unittest.TestCase):
    """What counts as reached, and a page with a window not reached yet gets its buttons
    clicked more."""

    def test_the_programs_own_windows_count_from_anywhere_qts_from_their_place(self):
        mk = monkey.Monkey(monkey.random.Random(1), (1280, 900))
        mk.windows = {('actionCompanyPage', 'UploadForm'): 1, ('AGBForm', 'QFileDialog'): 1}
        self.assertTrue(mk.reached('actionUpload', 'UploadForm'))
        self.assertFalse(mk.reached('actionUpload', 'QFileDialog'))
        self.assertTrue(mk.reached('AGBForm', 'QFileDialog'))
        self.assertFalse(mk.reached('ExportForm', 'QExportDialogF'))

    def test_a_menu_item_chosen_in_vain_brings_a_fresh_copy(self):
        path = trace_path(self)
        with open(path, 'w') as f:
            f.write('menu\t1\tShopseiten\t2\tactionUpload\tHochladen\n'
                    'shown\t1\twindow\tHauptForm\tVendrakor\t0\t0,0,1260,770\n'
                    'page\tStartForm\n')
        trace = monkey.Trace(path)
        trace.read()
        mk = monkey.Monkey(monkey.random.Random(1), (1280, 900))
        mk.windows = {('actionUpload', 'QMessageBox'): 4}  # "Fehler": its settings spoilt
        actions = []
        while actions.count('menu 1 2') < monkey.RESTART_TRIES:
            actions.append(mk.choose(trace))
        self.assertEqual(mk.choose(trace), 'restart')
        self.assertNotIn('restart', actions)
        self.assertEqual(mk.tries, {})
        # Not while a window is open, nor for an item whose windows were all reached.
        mk.tries = {'actionUpload': monkey.RESTART_TRIES}
        trace.open.append(monkey.Window('2', 'dialog', 'QMessageBox', 'Fehler', True, (400, 300, 300, 100)))
        self.assertNotEqual(mk.choose(trace), 'restart')
        trace.open.pop()
        mk.windows.update({('actionUpload', 'QFileDialog'): 1, ('actionUpload', 'UploadForm'): 1})
        self.assertNotEqual(mk.choose(trace), 'restart')

    def test_a_page_not_reached_brings_the_items_that_showed_no_page_first(self):
        path = trace_path(self)
        with open(path, 'w') as f:
            f.write('menu\t1\tShopseiten\t3\tactionBurn\tAuf CD brennen\n'
                    'menu\t2\tVerwaltung\t0\tactionArticlePage\tGruppen und Artikel\n'
                    'shown\t1\twindow\tHauptForm\tVendrakor\t0\t0,0,1260,770\n'
                    'page\tStartForm\n')
        trace = monkey.Trace(path)
        trace.read()

        def burn_per_article(pages):
            mk = monkey.Monkey(monkey.random.Random(1), (1280, 900))
            mk.pages = {p: 1 for p in pages}
            mk.leads = {'actionArticlePage': 'ArtikelForm'}
            mk.windows = {w: 1 for w in monkey.EXPECTED_WINDOWS}
            chosen = []
            for _ in range(3000):
                mk.menu_counts = {'actionBurn': 3, 'actionArticlePage': 3}
                chosen.append(mk.choose(trace))
            return chosen.count('menu 1 3') / chosen.count('menu 2 0')

        self.assertGreater(burn_per_article([p for p in monkey.EXPECTED_PAGES if p != 'BurnForm']), 2.5)
        self.assertLess(burn_per_article(monkey.EXPECTED_PAGES), 1.5)

    def test_a_page_with_a_window_not_reached_gets_its_buttons_clicked(self):
        path = trace_path(self)
        buttons = [(21, 82 + 26 * i, 155, 20) for i in range(6)] + [(9, 250, 160, 22)]
        with open(path, 'w') as f:
            f.write('menu\t0\tProjekt\t0\tactionNewProject\tNeu\n'
                    'shown\t1\twindow\tHauptForm\tVendrakor\t0\t0,0,1260,770\n'
                    'page\tExportForm\n')
            f.writelines('target\t1\t%d,%d,%d,%d\tb%d\n' % (r + (i,)) for i, r in enumerate(buttons))
        trace = monkey.Trace(path)
        trace.read()

        def share_of_button_clicks(mk):
            hits = 0
            for _ in range(1000):
                a = mk.choose(trace).split()
                if a[0] == 'click':
                    x, y = int(a[1]), int(a[2])
                    hits += any(bx <= x < bx + w and by <= y < by + h for bx, by, w, h in buttons)
            return hits / 1000

        waiting = monkey.Monkey(monkey.random.Random(1), (1280, 900))
        done = monkey.Monkey(monkey.random.Random(1), (1280, 900))
        done.windows = {('ExportForm', 'QExportDialogF'): 1}
        self.assertGreater(share_of_button_clicks(waiting), 0.55)
        self.assertLess(share_of_button_clicks(done), 0.40)


def python_with_xlib():
    try:
        import Xlib  # noqa: F401
        return True
    except ImportError:
        return False


class HangsAndCrashesAreFindings(unittest.TestCase):
    """The real program on a display of the monkey's own. Stopped from outside (SIGSTOP),
    it answers no ping; killed by a signal, it ends: either way the run fails, naming
    the action after which it happened."""

    def test_a_stopped_or_crashed_program_fails_the_run(self):
        for tool in ('Xvfb', 'xdotool'):
            self.assertTrue(shutil.which(tool), tool + ' is missing (tools/deps.txt)')
        self.assertTrue(python_with_xlib(), 'python3-xlib is missing (tools/deps.txt)')
        cases = [(signal.SIGSTOP, r'the program stopped answering after action (\d+) ', '# hung after action'),
                 (signal.SIGSEGV, r'the program ended with signal 11 after action (\d+) ', '# the program ended (-11)')]
        for sig, said_pattern, logged in cases:
            with self.subTest(signal=sig.name):
                out, log, after, tmp = self.run_until(sig)
                said = re.search(said_pattern, out)
                self.assertTrue(said, out)
                self.assertGreaterEqual(int(said.group(1)), after)
                with open(log) as f:
                    text = f.read()
                self.assertEqual(text.count(logged), 1, text)
                if sig == signal.SIGSTOP:
                    self.assertIn('# hung after action %s ' % said.group(1), text)
                self.assertIn('pages never reached:', out)
                self.assertEqual([d for d in os.listdir(tmp) if not d.startswith('vk-monkey-results-')], [])

    def test_a_box_before_the_main_window_is_no_hang(self):
        # A program folder whose default project misses a table: the start ends in an
        # error box, and the main window comes when it is answered.
        program = tempfile.mkdtemp(prefix='vk-monkey-test-bin-')
        self.addCleanup(shutil.rmtree, program)
        shutil.rmtree(program)
        shutil.copytree(os.environ['VK_PROGRAM_DIR'], program, symlinks=True)
        os.remove(os.path.join(program, 'projekt', 'data', 'options.db'))
        tmp = tempfile.mkdtemp(prefix='vk-monkey-test-')
        self.addCleanup(shutil.rmtree, tmp, True)
        os.chmod(tmp, 0o755)
        done = subprocess.run([sys.executable, os.environ['VK_MONKEY'], 'run', '--bin', program, '--seconds', '15',
                               '--seed', '3', '--hang-seconds', '30'], capture_output=True, text=True, timeout=300,
                              env=dict(os.environ, TMPDIR=tmp, VK_MONKEY_DISPLAY=''))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        results = done.stdout.splitlines()[0][len('results: '):]
        with open(os.path.join(results, 'actions.log')) as f:
            self.assertIn('QMessageBox "Fehler"', f.read())

    def test_a_run_stopped_from_outside_cleans_up_and_names_the_action(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                out, log, after, tmp = self.run_until(sig, target='monkey', code=2)
                said = re.search(r'the run was stopped from outside \(%s\) after action (\d+)' % sig.name, out)
                self.assertTrue(said, out)
                self.assertGreaterEqual(int(said.group(1)), after)
                self.assertIn('pages never reached:', out)
                self.assertEqual([d for d in os.listdir(tmp) if not d.startswith('vk-monkey-results-')], [])

    def test_a_restart_in_the_log_starts_a_fresh_copy(self):
        tmp = tempfile.mkdtemp(prefix='vk-monkey-test-')
        self.addCleanup(shutil.rmtree, tmp, True)
        os.chmod(tmp, 0o755)
        log = os.path.join(tmp, 'actions.log')
        write(log, 'start\nkey Tab\t# page StartForm\nrestart\t# page StartForm\nkey Tab\t# page StartForm\n')
        done = subprocess.run([sys.executable, os.environ['VK_MONKEY'], 'replay', log, '--bin',
                               os.environ['VK_PROGRAM_DIR'], '--hang-seconds', '30'], capture_output=True, text=True,
                              timeout=300, env=dict(os.environ, TMPDIR=tmp, VK_MONKEY_DISPLAY=''))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn('3 actions, 2 starts', done.stdout)
        results = done.stdout.splitlines()[0][len('results: '):]
        traces = sorted(f for f in os.listdir(results) if f.startswith('trace-'))
        self.assertEqual(traces, ['trace-1.txt', 'trace-2.txt'])

    def run_until(self, sig, target='program', code=1):
        """Runs the monkey until the program has taken a few actions, sends sig to the
        program (or the monkey) and waits for the run's end, which must end with code and
        leave neither the program nor the display running; its output, action log, the
        actions made before the signal, and the temporary folder of the run."""
        tmp = tempfile.mkdtemp(prefix='vk-monkey-test-')
        self.addCleanup(shutil.rmtree, tmp, True)
        os.chmod(tmp, 0o755)  # run by root, the program runs as nobody and must reach its copy
        run = subprocess.Popen([sys.executable, os.environ['VK_MONKEY'], 'run', '--bin', os.environ['VK_PROGRAM_DIR'],
                                '--seconds', '600', '--seed', '2', '--hang-seconds', '5'],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               env=dict(os.environ, TMPDIR=tmp, VK_MONKEY_DISPLAY=''))
        self.addCleanup(lambda: run.poll() is None and run.kill())
        results = run.stdout.readline().strip()
        self.assertTrue(results.startswith('results: '), results)
        log = os.path.join(results[len('results: '):], 'actions.log')

        def actions():
            try:
                with open(log) as f:
                    return [l for l in f if l.strip() and not l.startswith(('start', '#'))]
            except FileNotFoundError:
                return []

        # A watchdog, no measure: the program comes up and takes a few actions.
        deadline = time.time() + 180
        pid = None
        while (len(actions()) < 8 or not pid) and run.poll() is None and time.time() < deadline:
            time.sleep(0.2)
            pid = child_of(run.pid, 'vendrakor')
        self.assertIsNone(run.poll(), 'the run ended before the program was stopped')
        self.assertIsNotNone(pid)
        xvfb = child_of(run.pid, 'Xvfb')
        self.assertIsNotNone(xvfb)
        after = len(actions())
        os.kill(pid if target == 'program' else run.pid, sig)
        out, _ = run.communicate(timeout=180)
        self.assertEqual(run.returncode, code, out)
        for p, what in ((pid, 'the program'), (xvfb, 'the display')):
            self.assertFalse(os.path.exists('/proc/%d' % p) and state_of(p) != 'Z', what + ' lives on')
        return out, log, after, tmp


def child_of(pid, name):
    """The child of pid that runs the program name, or None."""
    try:
        for task in os.listdir('/proc/%d/task' % pid):
            for child in read('/proc/%d/task/%s/children' % (pid, task)).split():
                try:
                    if os.path.basename(os.readlink('/proc/%s/exe' % child)) == name:
                        return int(child)
                except OSError:  # a helper that came and went
                    continue
    except OSError:
        pass
    return None


def state_of(pid):
    """The process's state letter; 'X' when it is gone."""
    try:
        return read('/proc/%d/stat' % pid).rsplit(')', 1)[1].split()[0]
    except FileNotFoundError:
        return 'X'


if __name__ == '__main__':
    unittest.main()
