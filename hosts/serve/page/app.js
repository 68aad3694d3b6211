// The page of `vexa serve`: a file browser, the destination and its plan,
// the queue as the server's events tell it, and the workers. Every text
// that comes from a file or the server goes in as text, never as HTML.

const $ = (id) => document.getElementById(id);

// An element with attributes and children (strings become text nodes).
function el(tag, attrs = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs)) {
    if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
    else if (value === true) node.setAttribute(key, '');
    else if (value !== false && value !== undefined && value !== null) node.setAttribute(key, value);
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined) continue;
    node.append(typeof child === 'string' ? document.createTextNode(child) : child);
  }
  return node;
}

async function api(path, options = {}) {
  const init = { ...options, headers: { ...(options.headers || {}) } };
  if (init.body && typeof init.body !== 'string' && !(init.body instanceof Blob)) {
    init.body = JSON.stringify(init.body);
    init.headers['Content-Type'] = 'application/json';
  }
  const response = await fetch(path, init);
  const text = await response.text();
  let body = {};
  try { body = text ? JSON.parse(text) : {}; } catch { body = { error: text }; }
  if (!response.ok) {
    const error = new Error(body.error || `${response.status} ${response.statusText}`);
    error.status = response.status;
    error.body = body;
    throw error;
  }
  return body;
}

const query = (params) => new URLSearchParams(params).toString();
const baseName = (path) => path.split('/').filter(Boolean).pop() || path;

function bytes(n) {
  if (!n && n !== 0) return '';
  const units = ['B', 'KiB', 'MiB', 'GiB', 'TiB'];
  let i = 0;
  for (; n >= 1024 && i < units.length - 1; i++) n /= 1024;
  return `${n.toFixed(i ? 1 : 0)} ${units[i]}`;
}

function clock(seconds) {
  if (!(seconds >= 0)) return '';
  const s = Math.round(seconds);
  const h = Math.floor(s / 3600), m = Math.floor(s / 60) % 60, r = s % 60;
  return h ? `${h}:${String(m).padStart(2, '0')}:${String(r).padStart(2, '0')}`
           : `${m}:${String(r).padStart(2, '0')}`;
}

const state = {
  folder: '',
  selected: new Set(),
  jobs: new Map(),
  destinations: [],
  details: null,
  openJob: null,
  openPieces: new Set(),  // the films whose pieces are unfolded
  paused: false,
  counts: {},
};

// ---- files ----

async function showFolder(path) {
  const list = await api('/api/files?' + query({ path }));
  state.folder = list.path;
  const crumbs = $('crumbs');
  crumbs.replaceChildren(el('button', { type: 'button', class: 'quiet', onclick: () => showFolder('') }, 'All folders'));
  if (list.path) crumbs.append(el('span', {}, list.path));
  $('files').replaceChildren(...list.entries.map(fileRow));
  for (const entry of list.entries) if (entry.kind === 'file') summarize(entry);
}

function fileRow(entry) {
  const id = 'pick-' + btoa(unescape(encodeURIComponent(entry.path))).replace(/[^A-Za-z0-9]/g, '');
  const box = el('input', { type: 'checkbox', id, 'data-path': entry.path,
    onchange: (e) => { e.target.checked ? state.selected.add(entry.path) : state.selected.delete(entry.path); selectionChanged(); } });
  box.checked = state.selected.has(entry.path);
  const label = el('label', { for: id, class: 'visually-plain' }, 'select');
  const name = entry.kind === 'folder'
    ? el('button', { type: 'button', class: 'quiet name', onclick: () => showFolder(entry.path) }, entry.name + '/')
    : el('span', { class: 'name' }, entry.name);
  const meta = el('span', { class: 'meta', 'data-summary': entry.path }, entry.kind === 'file' ? bytes(entry.size) : '');
  const thumb = entry.kind === 'file'
    ? el('img', { alt: '', loading: 'lazy', src: '/api/thumbnail?' + query({ path: entry.path }),
                  onerror: (e) => { e.target.style.visibility = 'hidden'; } })
    : null;
  const row = el('li', { 'data-kind': entry.kind }, box, label, thumb, el('div', {}, name, el('br'), meta));
  if (!state.folder) label.textContent = 'select folder';
  return row;
}

async function summarize(entry) {
  try {
    const info = await api('/api/info?' + query({ path: entry.path }));
    const parts = [clock(info.duration)];
    const v = (info.video || [])[0], a = (info.audio || [])[0];
    if (v) parts.push(`${v.width}×${v.height}`, v.codec);
    if (a) parts.push(a.codec);
    parts.push(bytes(entry.size));
    const meta = document.querySelector(`[data-summary="${CSS.escape(entry.path)}"]`);
    if (meta) meta.textContent = parts.filter(Boolean).join(' · ');
  } catch { /* not media: the size stays */ }
}

function selectionChanged() {
  const n = state.selected.size;
  $('selection').textContent = n === 0 ? 'Nothing selected'
    : n === 1 ? `Selected: ${baseName([...state.selected][0])}` : `${n} selected`;
  $('start').disabled = n === 0;
  showPlan();
}

// ---- uploads ----

function upload(file) {
  const bar = el('progress', { max: 100, value: 0, 'aria-label': `upload of ${file.name}` });
  const note = el('span', {}, '');
  const item = el('li', {}, el('span', { class: 'name' }, file.name), ' ', bar, note);
  $('uploads').append(item);
  const request = new XMLHttpRequest();
  request.open('POST', '/api/upload?' + query({ name: file.name }));
  request.upload.onprogress = (e) => { if (e.lengthComputable) bar.value = (100 * e.loaded) / e.total; };
  request.onload = () => {
    let body = {};
    try { body = JSON.parse(request.responseText); } catch { }
    if (request.status === 201) {
      bar.value = 100;
      note.textContent = ' uploaded';
      item.dataset.done = 'yes';
      if (state.folder) showFolder(state.folder);
    } else {
      note.textContent = ' ' + (body.error || request.statusText);
      note.className = 'error';
    }
  };
  request.onerror = () => { note.textContent = ' the upload failed'; note.className = 'error'; };
  request.send(file);
}

// ---- destination and plan ----

async function loadDestinations() {
  state.destinations = await api('/api/destinations');
  const select = $('destination');
  select.replaceChildren(...state.destinations.map((d) => el('option', { value: d.code }, `${d.name} (${d.code})`)));
  select.value = state.destinations.some((d) => d.code === 'mp4') ? 'mp4' : select.value;
  await destinationChanged();
}

async function destinationChanged() {
  const code = $('destination').value;
  const d = state.destinations.find((x) => x.code === code);
  $('destination-description').textContent = d ? d.description : '';
  try {
    state.details = await api('/api/destinations/' + encodeURIComponent(code));
  } catch { state.details = null; }
  const knobs = (state.details && state.details.parameters) || [];
  $('knobs').replaceChildren(...knobs.map((p) => {
    const id = 'knob-' + p.name;
    const input = p.values && p.values.length
      ? el('select', { id, 'data-param': p.name }, el('option', { value: '' }, `default${p.default ? ' (' + p.default + ')' : ''}`),
           ...p.values.map((v) => el('option', { value: v }, v)))
      : el('input', { id, type: 'text', 'data-param': p.name, placeholder: p.default || '' });
    input.addEventListener('change', showPlan);
    return el('div', {}, el('label', { for: id }, p.title || p.name), input, el('p', { class: 'hint' }, p.description || ''));
  }));
  showPlan();
}

function chosenOptions() {
  const params = {};
  for (const input of $('knobs').querySelectorAll('[data-param]')) if (input.value) params[input.dataset.param] = input.value;
  return { params, overwrite: $('overwrite').value };
}

let planAsked = 0;
async function showPlan() {
  const plan = $('plan');
  const first = [...state.selected][0];
  if (!first) { plan.replaceChildren(el('p', { class: 'hint' }, 'Select a file to see what will happen.')); return; }
  const asked = ++planAsked;
  plan.replaceChildren(el('p', { class: 'hint' }, 'Planning…'));
  try {
    const options = chosenOptions();
    delete options.overwrite;
    const answer = await api('/api/plan', { method: 'POST', body: { path: first, destination: $('destination').value, options } });
    if (asked !== planAsked) return;
    plan.replaceChildren(planView(answer, first));
  } catch (e) {
    if (asked !== planAsked) return;
    plan.replaceChildren(el('p', { class: 'error', 'data-plan': 'refused' }, e.message));
  }
}

function planView(p, path) {
  const verdict = p.needs_conversion ? 'convert' : 'copy';
  const rows = (p.outputs || []).map((o) =>
    el('li', {}, `${o.kind} ${o.index}: ${o.action} as ${o.codec}${o.reason ? ' — ' + o.reason : ''}`));
  const notes = (p.notes || []).map((n) => el('li', { class: 'hint' }, n));
  return el('div', { 'data-plan': verdict, 'data-destination': p.destination },
    el('p', {}, `${baseName(path)}: ${verdict} to .${p.extension || ''}`),
    el('ul', {}, rows), notes.length ? el('ul', {}, notes) : null);
}

async function start() {
  const result = $('start-result');
  result.textContent = 'Adding…';
  result.className = '';
  try {
    const answer = await api('/api/jobs', { method: 'POST', body: {
      paths: [...state.selected], destination: $('destination').value,
      output_folder: $('output-folder').value, options: chosenOptions() } });
    for (const job of answer.jobs) state.jobs.set(job.id, job);
    result.textContent = `${answer.jobs.length} job(s) added` + (answer.errors.length ? '; ' + answer.errors.join('; ') : '');
    renderQueue();
  } catch (e) {
    result.textContent = (e.body && e.body.errors && e.body.errors.length ? e.body.errors : [e.message]).join('; ');
    result.className = 'error';
  }
}

// ---- queue ----

// A queue may hold far more jobs than a page can show: each group shows its
// first (pending) or latest (done, failed) jobs, read in pages, and the
// counts the server sends say how many there are in all.
const SHOWN = 50;
const groups = [['running', 'Running'], ['waiting', 'Waiting for its pieces'], ['pending', 'Pending'],
  ['done', 'Done'], ['failed', 'Failed']];
const paged = ['pending', 'done', 'failed'];

// The jobs of group `key` the page holds, in the order of id: the pieces of
// films in chunks as well, which the queue counts as jobs of their own.
function listed(key) {
  const mine = [...state.jobs.values()].filter((j) => j.state === key).sort((a, b) => a.id - b.id);
  if (!paged.includes(key)) return mine;
  return key === 'pending' ? mine.slice(0, SHOWN) : mine.slice(-SHOWN);
}

// The jobs of group `key` the page shows: a film in chunks is one job, its
// pieces folded under it.
function shown(key) { return listed(key).filter((j) => !j.parent); }

// A piece's news, on its film's row as well.
function pieceChanged(piece) {
  const film = state.jobs.get(piece.parent);
  if (!film || !film.children) return;
  film.children = film.children.map((c) => (c.id === piece.id ? piece : c));
}

// The number of job events seen, and for each job the number at its latest.
let eventsSeen = 0;
const newsAt = new Map();

// Reads the paged groups again, after `delay` ms and at most one read at a
// time: the counts moved in a way the events did not tell (a retry or a
// remove from a terminal). A job with an event since the read was asked
// keeps what that event said: the page read may be older (a job read as
// pending that started meanwhile would otherwise show pending for good).
let groupsAsked = null;
function reloadGroups(delay) {
  if (groupsAsked) return;
  groupsAsked = setTimeout(async () => {
    const asked = eventsSeen;
    const newer = (id) => (newsAt.get(id) || 0) > asked;
    try {
      const pages = await Promise.all(paged.map((key) => {
        const total = state.counts[key] || 0;
        const offset = key === 'pending' ? 0 : Math.max(0, total - SHOWN);
        return api('/api/jobs?' + query({ state: key, offset, limit: SHOWN }));
      }));
      for (const j of [...state.jobs.values()]) if (paged.includes(j.state) && !newer(j.id)) state.jobs.delete(j.id);
      for (const page of pages) {
        for (const j of page.jobs) if (!newer(j.id)) state.jobs.set(j.id, j);
        state.counts = page.counts;
      }
    } catch { /* the next change of the counts asks again */ }
    groupsAsked = null;
    renderQueue();
  }, delay);
}

// True when a paged group shows other than what its count says it holds.
function groupsStale() {
  return paged.some((key) => listed(key).length !== Math.min(SHOWN, state.counts[key] || 0));
}

function renderQueue() {
  const c = state.counts;
  const left = shown('running').filter((j) => j.seconds_left > 0).reduce((t, j) => Math.max(t, j.seconds_left), 0);
  $('summary').textContent = `${c.running || 0} running, ${c.pending || 0} pending, ${c.done || 0} done, ${c.failed || 0} failed`
    + (c.waiting ? `, ${c.waiting} waiting` : '')
    + (left ? ` — about ${clock(left)} left` : '') + (state.paused ? ' — paused' : '');
  $('queue').replaceChildren(...groups.map(([key, title]) => {
    const held = listed(key), mine = shown(key);
    // The pieces held are not counted as jobs of their own.
    const total = Math.max(c[key] || 0, held.length) - (held.length - mine.length);
    if (total <= 0) return null;
    const more = total - mine.length;
    return el('div', { 'data-group': key }, el('h3', {}, `${title} (${total})`), ...mine.map(jobRow),
      more > 0 ? el('p', { class: 'hint' }, key === 'pending' ? `and ${more} more after these` : `and ${more} before these`) : null);
  }).filter(Boolean));
  // Only what is shown is kept, however long the queue.
  const keep = new Set(groups.flatMap(([key]) => listed(key).map((j) => j.id)));
  if (state.openJob) keep.add(state.openJob);
  for (const id of [...state.jobs.keys()]) if (!keep.has(id)) state.jobs.delete(id);
  if (state.openJob && state.jobs.has(state.openJob)) renderJob(state.jobs.get(state.openJob));
}

function jobRow(j) {
  const actions = [];
  if (j.state === 'running' || j.state === 'pending') actions.push(el('button', { type: 'button', class: 'quiet', 'data-action': 'cancel', onclick: () => act(j, 'cancel') }, 'Cancel'));
  if (j.state === 'failed' || j.state === 'done') actions.push(el('button', { type: 'button', class: 'quiet', 'data-action': 'retry', onclick: () => act(j, 'retry') }, 'Retry'));
  if (j.state !== 'running') actions.push(el('button', { type: 'button', class: 'quiet', 'data-action': 'remove', onclick: () => act(j, 'remove') }, 'Remove'));
  actions.push(el('button', { type: 'button', class: 'quiet', 'data-action': 'open', onclick: () => { state.openJob = j.id; shownJob = ''; renderJob(j); } }, 'Details'));
  const pct = Math.round((j.progress || 0) * 100);
  const pace = [j.fps > 0 ? `${j.fps.toFixed(j.fps < 10 ? 1 : 0)} fps` : '',
                j.speed > 0 ? `${j.speed.toFixed(j.speed < 10 ? 2 : 1)}× real time` : ''].filter(Boolean);
  const line = j.state === 'running'
    ? [`${pct}%`, ...pace, j.seconds_left > 0 ? clock(j.seconds_left) + ' left' : ''].filter(Boolean).join(', ')
    : j.state === 'done' ? `done → ${baseName(j.output)}`
    : j.state === 'waiting' ? `${pct}%, its pieces converting` : j.state;
  return el('div', { class: `job state-${j.state}`, 'data-job': j.id, 'data-state': j.state },
    el('div', { class: 'name' }, `${baseName(j.source)} → ${j.destination}`),
    el('progress', { max: 100, value: j.state === 'done' ? 100 : pct, 'aria-label': `progress of job ${j.id}` }),
    el('div', { class: 'hint' }, line),
    j.reason && j.state !== 'done' ? el('div', { class: 'reason' }, j.reason) : null,
    el('div', {}, actions),
    j.children && j.children.length ? pieceList(j) : null);
}

// A film's pieces, folded: each with its state and progress.
function pieceList(film) {
  const open = state.openPieces.has(film.id);
  const list = el('details', { class: 'pieces', 'data-pieces': film.id,
                               ontoggle: (e) => { e.target.open ? state.openPieces.add(film.id) : state.openPieces.delete(film.id); } },
    el('summary', {}, `${film.children.length} pieces, ${film.children.filter((c) => c.state === 'done').length} done`),
    ...film.children.map((c) => el('div', { class: `piece state-${c.state}`, 'data-piece': c.id, 'data-state': c.state },
      el('span', {}, `${c.piece}: ${c.state}`),
      el('progress', { max: 100, value: c.state === 'done' ? 100 : Math.round((c.progress || 0) * 100), 'aria-label': `progress of ${c.piece}` }))));
  list.open = open;
  return list;
}

async function act(j, what) {
  try {
    if (what === 'remove') { await api(`/api/jobs/${j.id}`, { method: 'DELETE' }); state.jobs.delete(j.id); }
    else await api(`/api/jobs/${j.id}/${what}`, { method: 'POST' });
  } catch (e) { $('start-result').textContent = e.message; $('start-result').className = 'error'; }
  renderQueue();
}

// The job's panel is drawn again only when the job changes in a way it
// shows, so that a player in it keeps playing while other jobs move on.
let shownJob = '';
function renderJob(j) {
  $('job-section').hidden = false;
  const key = `${j.id} ${j.state} ${j.reason} ${j.output}`;
  if (key === shownJob) return;
  shownJob = key;
  const parts = [
    el('p', { class: 'name' }, j.source),
    el('figure', {}, el('img', { alt: 'source', src: '/api/thumbnail?' + query({ path: j.source }), width: 160,
                                 onerror: (e) => { e.target.hidden = true; } }),
       el('figcaption', {}, 'Source')),
  ];
  if (j.state === 'done' && j.output) {
    parts.push(el('figure', {}, el('img', { alt: 'output', src: '/api/thumbnail?' + query({ path: j.output }), width: 160,
                                             onerror: (e) => { e.target.hidden = true; } }),
                  el('figcaption', {}, 'Output')));
  }
  parts.push(el('p', {}, `state: ${j.state}, attempts: ${j.attempts}`));
  if (j.reason) parts.push(el('p', { class: 'error', 'data-reason': '' }, j.reason));
  const plan = el('div', { id: 'job-plan', 'aria-live': 'polite' }, el('p', { class: 'hint' }, 'Planning…'));
  parts.push(el('h3', {}, 'Plan'), plan);
  api(`/api/jobs/${j.id}/plan`)
    .then((answer) => plan.replaceChildren(planView(answer, j.source)))
    .catch((e) => plan.replaceChildren(el('p', { class: 'error' }, e.message)));
  parts.push(el('label', { for: 'preview' }, 'Sound of the source (first 30 seconds)'),
    el('audio', { controls: true, preload: 'none', id: 'preview', src: '/api/preview?' + query({ path: j.source }) }));
  if (j.state === 'done') {
    const src = `/api/jobs/${j.id}/output`;
    const player = /\.(m4a|mp3|ogg|opus|flac|wav)$/i.test(j.output)
      ? el('audio', { controls: true, src, preload: 'metadata', id: 'player', 'aria-label': 'the output' })
      : el('video', { controls: true, src, preload: 'metadata', id: 'player', 'aria-label': 'the output' });
    parts.push(player, el('p', {}, el('a', { href: src, download: baseName(j.output) }, `Download ${baseName(j.output)}`)));
  }
  $('job').replaceChildren(...parts);
}

// Paused, the queue's workers finish what they run and start nothing new.
function showPaused(paused) {
  state.paused = paused;
  const button = $('pause');
  button.textContent = paused ? 'Resume the queue' : 'Pause the queue';
  button.dataset.paused = paused ? 'yes' : 'no';
  $('queue-state').textContent = paused
    ? 'Paused: running jobs finish, no new job starts.'
    : 'Workers take jobs as they come.';
  renderQueue();
}

async function togglePause() {
  try {
    showPaused((await api(state.paused ? '/api/queue/resume' : '/api/queue/pause', { method: 'POST' })).paused);
  } catch (e) { $('start-result').textContent = e.message; $('start-result').className = 'error'; }
}

// ---- events ----

function follow() {
  const source = new EventSource('/api/events');
  source.addEventListener('refresh', (e) => {
    const now = JSON.parse(e.data);
    state.jobs = new Map(now.jobs.map((j) => [j.id, j]));
    state.counts = now.counts;
    showPaused(now.paused);
    reloadGroups(0);
  });
  source.addEventListener('queue', (e) => showPaused(JSON.parse(e.data).paused));
  source.addEventListener('counts', (e) => {
    state.counts = JSON.parse(e.data);
    renderQueue();
    if (groupsStale()) reloadGroups(500);
  });
  for (const type of ['added', 'started', 'progress', 'waiting', 'pending', 'done', 'failed']) {
    source.addEventListener(type, (e) => {
      const j = JSON.parse(e.data);
      state.jobs.set(j.id, j);
      newsAt.set(j.id, ++eventsSeen);
      if (j.parent) pieceChanged(j);
      renderQueue();
    });
  }
  source.addEventListener('removed', (e) => {
    const { id } = JSON.parse(e.data);
    state.jobs.delete(id);
    newsAt.set(id, ++eventsSeen);
    renderQueue();
  });
  source.addEventListener('workers', () => loadWorkers());
}

async function loadWorkers() {
  const { workers } = await api('/api/workers');
  const ago = (t) => `${Math.max(0, Math.round((Date.now() - t) / 1000))} s ago`;
  $('workers').replaceChildren(...workers.map((w) =>
    el('li', {}, `${w.host} (pid ${w.pid}): ${w.running} running, ${w.alive ? 'seen ' + ago(w.last_seen) : 'gone'}`)));
}

// ---- start ----

async function main() {
  const session = await api('/api/session');
  try {
    await loadDestinations();
  } catch (e) {
    if (e.status !== 401 || !session.token_needed) throw e;
    $('login').hidden = false;
    $('token').focus();
    return;
  }
  $('app').hidden = false;
  $('destination').addEventListener('change', destinationChanged);
  $('start').addEventListener('click', start);
  $('pause').addEventListener('click', togglePause);
  $('job-close').addEventListener('click', () => { state.openJob = null; shownJob = ''; $('job-section').hidden = true; });
  $('upload').addEventListener('change', (e) => { for (const f of e.target.files) upload(f); e.target.value = ''; });
  const drop = $('drop');
  drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => { e.preventDefault(); drop.classList.remove('over'); for (const f of e.dataTransfer.files) upload(f); });
  await showFolder('');
  follow();
  loadWorkers();
}

$('login').addEventListener('submit', async (e) => {
  e.preventDefault();
  try {
    await api('/api/login', { method: 'POST', body: { token: $('token').value } });
    $('login').hidden = true;
    main();
  } catch (err) { $('login-error').textContent = err.message; }
});

main().catch((e) => { $('summary').textContent = e.message; });
