#!/usr/bin/env python3
"""The page of `vexa serve` in Debian's chromium, headless, as a person
uses it: browse to a clip, choose a destination, read the plan, start, see
the job's progress and then its output play, with its picture, plan and the
source's sound on the job's panel; upload a file; cancel a long
job; read why one failed; pause the queue, see a job wait, and resume it; a
film in chunks is one job with its pieces folded under it. A file with
markup in its name must show as text.
Screenshots at 390 and 1280 pixels wide go to the output folder.

usage: serve_page_test.py VEXA OUTPUT_FOLDER
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException, StaleElementReferenceException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

VEXA = OUTPUT = None
HOSTILE = '<img src=x onerror=alert(1)>.mp4'
WAIT = 180  # seconds: generous, for a loaded machine
# All the waits together stay within this, which with the 60 s the server has
# to stop is under ctest's TIMEOUT for the test: a stuck wait fails with its
# own message instead of the test being killed unseen.
BUDGET = 780
DEADLINE = time.monotonic() + BUDGET


def limit(seconds=WAIT):
    return max(1, min(seconds, DEADLINE - time.monotonic()))


def make_clip(path, seconds, size='640x360'):
    subprocess.run(['ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i',
                    f'testsrc=duration={seconds}:size={size}:rate=25', '-f', 'lavfi', '-i',
                    f'sine=duration={seconds}', '-c:v', 'libx264', '-preset', 'ultrafast',
                    '-pix_fmt', 'yuv444p', '-c:a', 'aac', '-shortest', path], check=True)


class ServePage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix='vexa-page-')
        d = cls.dir
        for folder in ('media', 'out', 'inbox', 'profile'):
            os.makedirs(os.path.join(d, folder))
        make_clip(os.path.join(d, 'media', 'clip.mp4'), 10)
        make_clip(os.path.join(d, 'media', 'long.mp4'), 120, '1280x720')
        make_clip(os.path.join(d, 'media', 'short.mp4'), 1, '160x120')
        make_clip(os.path.join(d, 'media', 'waits.mp4'), 1, '160x120')
        make_clip(os.path.join(d, 'media', 'film.mp4'), 30, '320x240')
        shutil.copy(os.path.join(d, 'media', 'short.mp4'), os.path.join(d, 'media', HOSTILE))
        # The clip's conversion is held at its start until the test has seen
        # it running, so a fast machine cannot skip the running state.
        cls.gate = os.path.join(d, 'clip-may-convert')
        # And the pieces of the film in chunks, which write into its work folder.
        cls.film_gate = os.path.join(d, 'film-may-convert')
        os.makedirs(os.path.join(d, 'tools'))
        held = os.path.join(d, 'tools', 'ffmpeg')
        with open(held, 'w') as f:
            f.write('#!/bin/sh\n'
                    f'case "$*" in *clip.mp4*{os.path.join(d, "out")}/*)\n'
                    f'  while [ ! -e {cls.gate} ]; do sleep 0.05; done;;\n'
                    '*.film.vexa-chunks-*)\n'
                    f'  while [ ! -e {cls.film_gate} ]; do sleep 0.05; done;;\n'
                    'esac\n'
                    f'exec {shutil.which("ffmpeg")} "$@"\n')
        os.chmod(held, 0o755)
        cls.server = subprocess.Popen(
            [VEXA, 'serve', '--listen', '127.0.0.1:0', '--root', os.path.join(d, 'media'),
             '--root', os.path.join(d, 'out'), '--inbox', os.path.join(d, 'inbox'),
             '--queue', 'sqlite:' + os.path.join(d, 'queue.db')],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
            env={**os.environ, 'TMPDIR': d,
                 'PATH': os.path.join(d, 'tools') + os.pathsep + os.environ['PATH']})
        cls.url = cls.server.stdout.readline().strip()
        assert cls.url.startswith('http://127.0.0.1:'), cls.url
        options = webdriver.ChromeOptions()
        options.binary_location = '/usr/bin/chromium'
        for arg in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                    '--no-first-run', '--disable-background-networking',
                    '--user-data-dir=' + os.path.join(d, 'profile'), '--window-size=1280,900'):
            options.add_argument(arg)
        cls.driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
        cls.driver.set_page_load_timeout(WAIT)
        cls.driver.set_script_timeout(WAIT)
        cls.driver.get(cls.url)
        cls.wait_until(lambda: cls.driver.find_element(By.ID, 'app').is_displayed())
        media = os.path.realpath(os.path.join(d, 'media'))
        cls.click(lambda: cls.driver.find_element(By.XPATH, f'//button[text()="{media}/"]'))
        cls.wait_until(lambda: cls.row('clip.mp4'))

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        for gate in (cls.gate, cls.film_gate):  # nothing held when a test stopped half-way
            open(gate, 'w').close()
        cls.server.send_signal(signal.SIGTERM)
        assert cls.server.wait(60) == 0
        shutil.rmtree(cls.dir, ignore_errors=True)

    @classmethod
    def wait_until(cls, condition, seconds=WAIT):
        def check(_):
            try:
                return condition()
            except StaleElementReferenceException:  # the page redrew it meanwhile
                return False
        return WebDriverWait(cls.driver, limit(seconds), poll_frequency=0.05).until(check)

    @classmethod
    def click(cls, find):
        # The page redraws a job's row as its events come, which can be
        # between finding a button and clicking it: it is found again then.
        def clicked():
            element = find()
            if element is None:
                return False
            element.click()
            return True
        cls.wait_until(clicked)

    @classmethod
    def row(cls, name):
        for li in cls.driver.find_elements(By.CSS_SELECTOR, '#files li'):
            if li.find_element(By.CSS_SELECTOR, '.name').text == name:
                return li
        return None

    def pick(self, *names):
        # The list may redraw under the clicks (an upload refreshes it): the
        # clicks are made again until the boxes say so.
        def picked():
            right = True
            for box in self.driver.find_elements(By.CSS_SELECTOR, '#files input[type=checkbox]'):
                wanted = os.path.basename(box.get_attribute('data-path')) in names
                if box.is_selected() != wanted:
                    box.click()
                    right = False
            return right
        self.wait_until(picked)

    def start(self, destination, output_folder=''):
        Select(self.driver.find_element(By.ID, 'destination')).select_by_value(destination)
        folder = self.driver.find_element(By.ID, 'output-folder')
        folder.clear()
        folder.send_keys(output_folder)
        self.driver.find_element(By.ID, 'start').click()
        self.wait_until(lambda: 'added' in self.driver.find_element(By.ID, 'start-result').text)

    def job(self, source):
        for row in self.driver.find_elements(By.CSS_SELECTOR, '#queue [data-job]'):
            if row.find_element(By.CSS_SELECTOR, '.name').text.startswith(source + ' '):
                return row
        return None

    def test_1_a_clip_is_planned_converted_and_played(self):
        self.pick('clip.mp4')
        Select(self.driver.find_element(By.ID, 'destination')).select_by_value('phone')
        # Read in one go: the plan is asked again as the choices change.
        verdict, text = self.wait_until(lambda: self.driver.execute_script(
            'const p = document.querySelector("#plan [data-destination=phone]");'
            'return p && [p.dataset.plan, p.textContent];'))
        self.assertEqual(verdict, 'convert')
        self.assertIn('video 0: convert as h264', text)
        self.start('phone', os.path.join(self.dir, 'out'))

        def in_state(state):
            row = self.job('clip.mp4')
            return row is not None and row.get_attribute('data-state') == state
        self.wait_until(lambda: in_state('running'))  # the progress is shown on the way
        open(self.gate, 'w').close()
        self.wait_until(lambda: in_state('done'))
        self.click(lambda: self.job('clip.mp4').find_element(By.CSS_SELECTOR, '[data-action=open]'))
        # Polled, not waited on by an event: the panel may draw a new player
        # meanwhile, and a loaded machine may take longer than a script may.
        state = self.wait_until(lambda: self.driver.execute_script(
            'const video = document.getElementById("player");'
            'if (!video) return 0;'
            'return video.error ? -video.error.code : video.readyState >= 2 && video.readyState;'))
        self.assertGreaterEqual(state, 2, 'the output plays in the page')
        # The panel also shows the output's picture, the job's plan and the
        # sound of the source.
        self.wait_until(lambda: self.driver.execute_script(
            'const i = document.querySelector("#job img[alt=output]");'
            'return i && i.complete && i.naturalWidth > 0;'))
        plan = self.wait_until(lambda: self.driver.find_elements(By.CSS_SELECTOR,
                                                                 '#job-plan [data-plan]'))
        self.assertEqual(plan[0].get_attribute('data-plan'), 'convert')
        # Asked for once per element: a redrawn panel brings a new one.
        preview = self.wait_until(lambda: self.driver.execute_script(
            'const sound = document.getElementById("preview");'
            'if (sound.error) return -sound.error.code;'
            'if (!sound.dataset.asked) { sound.dataset.asked = "yes"; sound.load(); }'
            'return sound.readyState >= 3 && sound.duration;'))
        self.assertGreater(preview, 5, 'the preview plays: the clip\'s first ten seconds')

    def test_2_a_name_with_markup_shows_as_text(self):
        self.assertIsNotNone(self.row(HOSTILE))
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, 'img[src="x"]'), [])
        with self.assertRaises(NoAlertPresentException):
            self.driver.switch_to.alert.text

    def test_3_a_file_uploads_into_the_inbox(self):
        source = os.path.join(self.dir, 'upload me.bin')
        with open(source, 'wb') as f:
            f.write(os.urandom(300000))
        self.driver.find_element(By.ID, 'upload').send_keys(source)
        self.wait_until(lambda: self.driver.find_elements(By.CSS_SELECTOR, '#uploads li[data-done]'))
        with open(os.path.join(self.dir, 'inbox', 'upload me.bin'), 'rb') as got, \
                open(source, 'rb') as sent:
            self.assertEqual(got.read(), sent.read())

    def test_4_a_long_job_is_cancelled_from_the_page(self):
        self.pick('long.mp4')
        self.start('phone', os.path.join(self.dir, 'out'))
        self.wait_until(lambda: self.job('long.mp4') is not None and
                        self.job('long.mp4').get_attribute('data-state') == 'running')
        # Its pace as the worker records it: frames a second and times real time.
        self.wait_until(lambda: ' fps, ' in self.job('long.mp4').text and
                        '× real time' in self.job('long.mp4').text)
        self.click(lambda: self.job('long.mp4').find_element(By.CSS_SELECTOR, '[data-action=cancel]'))
        self.wait_until(lambda: self.job('long.mp4') is None)
        self.wait_until(lambda: not [n for n in os.listdir(os.path.join(self.dir, 'out'))
                                     if 'long' in n])

    def test_5_a_failure_says_why(self):
        with open(os.path.join(self.dir, 'out', 'short.mp4'), 'w') as f:
            f.write('in the way')
        self.pick('short.mp4')
        self.start('phone', os.path.join(self.dir, 'out'))
        row = self.wait_until(lambda: self.job('short.mp4') is not None and
                              self.job('short.mp4').get_attribute('data-state') == 'failed' and
                              self.job('short.mp4'))
        self.assertIn('exists', row.find_element(By.CSS_SELECTOR, '.reason').text)

    def test_6_screenshots_on_a_phone_and_a_desktop(self):
        for width, height in ((390, 1400), (1280, 1000)):
            self.driver.set_window_size(width, height)
            self.wait_until(lambda: self.driver.execute_script('return window.innerWidth') <= width)
            overflow = self.driver.execute_script(
                'return document.documentElement.scrollWidth - window.innerWidth')
            self.assertLessEqual(overflow, 0, f'nothing wider than the screen at {width} px')
            self.driver.execute_script('window.scrollTo(0, 0)')
            self.driver.save_screenshot(os.path.join(OUTPUT, f'serve-{width}.png'))

    def test_7_a_paused_queue_starts_nothing_until_resumed(self):
        pause = self.driver.find_element(By.ID, 'pause')
        pause.click()
        self.wait_until(lambda: pause.get_attribute('data-paused') == 'yes' and
                        'paused' in self.driver.find_element(By.ID, 'summary').text)
        self.pick('waits.mp4')
        self.start('mkv', os.path.join(self.dir, 'out'))
        self.wait_until(lambda: self.job('waits.mp4') is not None)
        # A worker given every chance to take it ends without: the queue
        # itself is paused, for the server's slots and any worker alike.
        worker = subprocess.run([VEXA, 'worker', '-q', '--queue',
                                 'sqlite:' + os.path.join(self.dir, 'queue.db')],
                                capture_output=True, text=True, timeout=limit())
        self.assertEqual(worker.returncode, 0, worker.stderr)
        self.assertIn('the queue is paused', worker.stderr)
        # Read again while the page redraws the row.
        self.assertEqual(self.wait_until(lambda: self.job('waits.mp4').get_attribute('data-state')),
                         'pending')
        self.assertFalse(os.path.exists(os.path.join(self.dir, 'out', 'waits.mkv')))
        pause.click()
        self.wait_until(lambda: pause.get_attribute('data-paused') == 'no')
        self.wait_until(lambda: self.job('waits.mp4') is not None and
                        self.job('waits.mp4').get_attribute('data-state') == 'done')

    def test_8_a_film_in_chunks_is_one_job_with_its_pieces_folded(self):
        added = subprocess.run([VEXA, 'queue', 'add', '--queue',
                                'sqlite:' + os.path.join(self.dir, 'queue.db'), '--to', 'mp4',
                                '-o', os.path.join(self.dir, 'out'), '--chunks', '2', '--',
                                os.path.join(self.dir, 'media', 'film.mp4')],
                               capture_output=True, text=True, timeout=limit())
        self.assertEqual(added.returncode, 0, added.stderr)

        def rows():
            return [r for r in self.driver.find_elements(By.CSS_SELECTOR, '#queue [data-job]')
                    if r.find_element(By.CSS_SELECTOR, '.name').text.startswith('film.mp4 ')]
        # Its pieces wait at their start: the film waits for them, one row.
        self.wait_until(lambda: len(rows()) == 1 and
                        rows()[0].get_attribute('data-state') == 'waiting' and
                        len(rows()[0].find_elements(By.CSS_SELECTOR, '[data-piece]')) >= 2)
        # Unfolded once: the page keeps a film unfolded as it redraws its row.
        self.click(lambda: rows()[0].find_element(By.CSS_SELECTOR, 'details.pieces:not([open]) summary'))
        self.wait_until(lambda: rows()[0].find_element(By.CSS_SELECTOR, '[data-piece]').is_displayed())
        open(self.film_gate, 'w').close()
        # Done, still one row: the pieces stay folded under it.
        self.wait_until(lambda: len(rows()) == 1 and
                        rows()[0].get_attribute('data-state') == 'done' and
                        rows()[0].find_elements(By.CSS_SELECTOR, 'details.pieces'))


if __name__ == '__main__':
    VEXA, OUTPUT = sys.argv[1], sys.argv[2]
    os.makedirs(OUTPUT, exist_ok=True)
    unittest.main(argv=sys.argv[:1], verbosity=2)
