"""The monkey harness keeps the sanitizer's reports where the program cannot delete
them, and a lost reports folder is a clear harness error, not a crash of the harness."""
import importlib.util
import os
import shutil
import subprocess
import tempfile
import unittest

module_spec = importlib.util.spec_from_file_location('monkey', os.environ['VK_MONKEY'])
monkey = importlib.util.module_from_spec(module_spec)
module_spec.loader.exec_module(monkey)


class MonkeyHarness(unittest.TestCase):
    def setUp(self):
        self.program = tempfile.mkdtemp(prefix='vk-monkey-test-bin-')
        self.session = monkey.Session(self.program)

    def tearDown(self):
        self.session.close()
        for d in (self.program, self.session.work, self.session.results):
            shutil.rmtree(d, ignore_errors=True)

    def test_reports_survive_a_program_that_empties_its_folders(self):
        s = self.session
        open(os.path.join(s.reports, 'asan.1234'), 'w').write('ERROR: AddressSanitizer')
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

    def test_a_lost_reports_folder_is_a_harness_error(self):
        s = self.session
        shutil.rmtree(s.reports)
        with self.assertRaises(monkey.HarnessError) as e:
            s.findings()
        self.assertIn(s.reports, str(e.exception))


if __name__ == '__main__':
    unittest.main()
