// web/page.js: the page's side of a conversion. It hands the chosen tape and
// kinds to the worker (worker.js), shows the lines the converter prints, and
// offers the file it writes. What goes into that file is the converter's
// affair alone: the page only names it.

const form = document.querySelector('#convert');
const tapeInput = form.elements.tape;
const convertButton = form.querySelector('button');
const run = document.querySelector('#run');
const state = document.querySelector('#state');
const lines = document.querySelector('#lines');
const result = document.querySelector('#result');
const download = document.querySelector('#download');
const play = document.querySelector('#play');
const player = document.querySelector('#player');

const bootBox = form.elements.boot;

const worker = new Worker('worker.js');
state.textContent = 'Choose a tape, then Convert.';

// "Loads itself" is on for a WAV, the form for a Spectrum with nothing
// loaded, each time it is picked, and off for the other kinds; the choice is
// the user's after that. A raw file has no headers to load by: never.
function followKinds(event) {
  const raw = form.elements.from.value === 'bin';
  bootBox.disabled = raw;
  if (raw) bootBox.checked = false;
  else if (event?.target.name === 'to' || event?.target.name === 'from')
    bootBox.checked = form.elements.to.value === 'wav';
}
form.addEventListener('change', (event) => {
  if (event.target !== bootBox) followKinds(event);
});
followKinds();

const extensions = { csw: 'csw', tzxgen: 'tzx', tzxcsw: 'tzx', wav: 'wav' };
const mediaTypes = { wav: 'audio/wav' };

// game.tzx -> game-8b10b.wav: never the input's own name, whatever it is.
function outputName(inputName, kind) {
  const dot = inputName.lastIndexOf('.');
  const stem = dot > 0 ? inputName.slice(0, dot) : inputName;
  return `${stem}-8b10b.${extensions[kind]}`;
}

// The converter prints its banner first, ended by an empty line, and the
// usage text only for arguments that are not a conversion: neither says
// anything about this tape. Everything after them is shown as printed.
let current = null; // the conversion in progress

function showLine(stream, text) {
  if (stream === 'out' && !current.bannerDone) {
    current.bannerDone = text === '';
    return;
  }
  if (stream === 'out' && (current.inUsage || text.startsWith('Usage: '))) {
    current.inUsage = true;
    return;
  }
  const item = document.createElement('li');
  item.textContent = text;
  if (stream === 'err') item.className = 'error';
  lines.append(item);
}

function finish(message) {
  state.textContent = message;
  run.setAttribute('aria-busy', 'false');
  convertButton.disabled = false;
  current = null;
}

function refuse(reason) {
  showLine('err', reason);
  finish('Not converted: nothing to download.');
}

function offer(output) {
  const { name, to, started } = current;
  const blob = new Blob([output], { type: mediaTypes[to] ?? 'application/octet-stream' });
  const url = URL.createObjectURL(blob);
  download.href = url;
  download.download = name;
  download.textContent = `Download ${name} (${blob.size.toLocaleString('en')} bytes)`;
  play.hidden = to !== 'wav';
  if (to === 'wav') player.src = url;
  result.hidden = false;
  const seconds = (performance.now() - started) / 1000;
  finish(`Converted in ${seconds.toFixed(2)} s.`);
}

function forgetResult() {
  if (download.href.startsWith('blob:')) URL.revokeObjectURL(download.href);
  result.hidden = true;
  play.hidden = true;
  download.removeAttribute('href');
  player.removeAttribute('src');
  player.load(); // lets go of the old sound
  lines.replaceChildren();
}

worker.onmessage = ({ data }) => {
  if (data.kind === 'line') {
    showLine(data.stream, data.text);
  } else if (data.kind === 'done' && data.status === 0) {
    offer(data.output);
  } else if (data.kind === 'done') {
    finish(`Not converted (exit status ${data.status}): nothing to download.`);
  } else {
    refuse(`The converter could not run: ${data.reason}`);
  }
};

// An error the worker did not catch: its script did not load, or it is gone.
// It answers no conversion after that.
let workerError = null;
worker.onerror = (event) => {
  event.preventDefault();
  workerError = event.message || 'the worker stopped';
  if (current) refuse(`The converter could not run: ${workerError}`);
};

form.addEventListener('submit', async (event) => {
  event.preventDefault();
  const tape = tapeInput.files[0];
  if (!tape || current) return;
  const from = form.elements.from.value;
  const to = form.elements.to.value;
  const boot = bootBox.checked && !bootBox.disabled;
  forgetResult();
  current = { name: outputName(tape.name, to), to, started: performance.now() };
  convertButton.disabled = true;
  run.setAttribute('aria-busy', 'true');
  state.textContent = `Converting ${tape.name}…`;
  if (workerError) {
    refuse(`The converter could not run: ${workerError}`);
    return;
  }
  let bytes;
  try {
    bytes = await tape.arrayBuffer();
  } catch (error) {
    refuse(`${tape.name}: ${error.message}`);
    return;
  }
  const request = { name: tape.name, bytes, from, to, boot, outputName: current.name };
  worker.postMessage(request, [bytes]);
});

// A file dropped anywhere on the page becomes the chosen tape, as if picked.
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dropping');
});
document.addEventListener('dragleave', (event) => {
  if (event.relatedTarget === null) document.body.classList.remove('dropping');
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dropping');
  const [tape] = event.dataTransfer.files;
  if (!tape) return;
  const chosen = new DataTransfer();
  chosen.items.add(tape);
  tapeInput.files = chosen.files;
  convertButton.focus();
});
