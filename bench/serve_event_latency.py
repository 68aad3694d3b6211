#!/usr/bin/env python3
"""Two ways a job's progress reaches a client of /api/events, median and
99th percentile of each:

- a worker elsewhere: from the progress recorded in the queue (what a
  worker's renewal writes) to its "progress" event, over ROUNDS changes a
  random pause apart, so that they fall anywhere between the server's looks
  (ten a second). Such a worker records its progress about once a second,
  which comes on top.
- the server's own worker slot: from the engine's progress report (the
  event's reported_at) to the event read, over the events of a film the
  server converts for about half a minute.

usage: serve_event_latency.py [BUILD_DIR] [ROUNDS]
"""
import http.client
import json
import os
import random
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def report(what, delays, asked):
    delays.sort()
    if not delays:
        print(f'{what}: no event came')
        return
    print(f'{what}: {len(delays)} of {asked} reached the client: median '
          f'{statistics.median(delays):.1f} ms, 99th percentile '
          f'{delays[max(0, int(len(delays) * 0.99) - 1)]:.1f} ms, most {delays[-1]:.1f} ms')


build = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else 'build')
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 200
vexa = os.path.join(build, 'cli', 'vexa')
work = tempfile.mkdtemp(prefix='vexa-latency-')
queue = os.path.join(work, 'queue.db')
server = None
try:
    subprocess.run([vexa, 'queue', 'status', '--queue', 'sqlite:' + queue], check=True,
                   stdout=subprocess.DEVNULL)
    db = sqlite3.connect(queue, isolation_level=None)
    now = int(time.time() * 1000)
    db.execute("INSERT INTO jobs (source, destination, output_folder, output_name, options, "
               "definition_hash, source_size, source_mtime, state, attempts, lease_holder, "
               "lease_expiry, added_at) VALUES (?, 'mp4', '', '', '[]', 'bench', 1, 1, 'running', "
               "1, 'bench:1:1', ?, ?)", (os.path.join(work, 'film.mkv'), now + 86400000, now))
    server = subprocess.Popen([vexa, 'serve', '--no-worker', '--listen', '127.0.0.1:0', '--root',
                               work, '--queue', 'sqlite:' + queue], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    url = server.stdout.readline().strip()
    port = int(url.rstrip('/').rsplit(':', 1)[1])
    arrived = {}  # per mille -> when its event was read
    ready = threading.Event()

    def listen():
        connection = http.client.HTTPConnection('127.0.0.1', port)
        connection.request('GET', '/api/events')
        response = connection.getresponse()
        event = ''
        for raw in response:
            line = raw.decode().rstrip('\n')
            if line.startswith('event: '):
                event = line[7:]
                if event == 'refresh':
                    ready.set()
            elif line.startswith('data: ') and event == 'progress':
                arrived[round(float(line.split('"progress":', 1)[1].split(',', 1)[0]) * 1000)] = \
                    time.monotonic()
    threading.Thread(target=listen, daemon=True).start()
    ready.wait(30)
    delays = []
    for i in range(1, rounds + 1):
        time.sleep(random.uniform(0.3, 0.6))
        written = time.monotonic()
        db.execute('UPDATE jobs SET progress = ? WHERE id = 1', (i / 1000,))
        deadline = written + 10
        while i not in arrived and time.monotonic() < deadline:
            time.sleep(0.001)
        if i in arrived:
            delays.append((arrived[i] - written) * 1000)
    report('a worker elsewhere, progress recorded in the queue', delays, rounds)
    server.terminate()
    server.wait(30)
    server = None

    # The server's own slot converts a film the phone destination must
    # re-encode; each progress event says when the engine reported it.
    film = os.path.join(work, 'film.mp4')
    subprocess.run(['ffmpeg', '-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i',
                    'testsrc2=size=640x360:rate=25:duration=300', '-c:v', 'libx264', '-preset',
                    'ultrafast', '-pix_fmt', 'yuv444p', film], check=True)
    server = subprocess.Popen([vexa, 'serve', '--listen', '127.0.0.1:0', '--root', work,
                               '--queue', 'sqlite:' + os.path.join(work, 'own.db')],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    url = server.stdout.readline().strip()
    port = int(url.rstrip('/').rsplit(':', 1)[1])
    connection = http.client.HTTPConnection('127.0.0.1', port)
    connection.request('POST', '/api/jobs', json.dumps({'paths': [film], 'destination': 'phone',
                                                       'output_folder': work}),
                       {'Content-Type': 'application/json', 'Origin': url.rstrip('/')})
    connection.getresponse().read()
    connection = http.client.HTTPConnection('127.0.0.1', port)
    connection.request('GET', '/api/events')
    response = connection.getresponse()
    own = []
    event = ''
    end = time.monotonic() + 40
    for raw in response:
        line = raw.decode().rstrip('\n')
        if line.startswith('event: '):
            event = line[7:]
        elif line.startswith('data: ') and event == 'progress':
            read = time.time() * 1000
            data = json.loads(line[6:])
            if 'reported_at' in data:
                own.append(read - data['reported_at'])
        if time.monotonic() > end or event == 'done':
            break
    report("the server's own slot, from the engine's report", own, len(own))
finally:
    if server:
        server.terminate()
        server.wait(30)
    shutil.rmtree(work, ignore_errors=True)
