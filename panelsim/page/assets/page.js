// The board as it looks: every frame panelsim takes, drawn as round LEDs, and the remote's
// keys, which panelsim sends to whoever sent the last frame.
"use strict";

const COLUMNS = 80;
const ROWS = 32;
const ROW_BYTES = COLUMNS / 4;
// By pixel code: unlit, red, green, red and green.
const LED_COLOURS = ["#2b1a17", "#ff3b1f", "#3cff46", "#ffd83c"];
const GROUND = "#0b0b0c";
const LED_RADIUS = 0.4;          // of the distance between LEDs
const LATENCIES_KEPT = 2000;

// What the page knows of the board; also read by the tests.
const board = {
  bits: new Uint8Array(ROW_BYTES * ROWS),
  frames: 0,            // the count of the frame in bits; 0: none yet
  drawnFrames: 0,       // the count of the frame on the canvas
  sender: "",
  ageAtReceipt: 0,      // ms between the frame's arrival at panelsim and its event here
  receivedAt: 0,        // performance.now() of that event
  arrivedMs: 0,         // the frame's arrival at panelsim, on the system clock
  latencies: [],        // ms from a frame's arrival at panelsim to its drawing here
  pitch: 0,             // device pixels from one LED's centre to the next
  connection: "waiting",
};
window.panelsimBoard = board;

const canvas = document.getElementById("board");
let drawRequested = false;

function pixelCode(x, y) {
  const byte = board.bits[y * ROW_BYTES + (x >> 2)];
  return (byte >> (6 - 2 * (x & 3))) & 3;
}

function drawBoard() {
  const context = canvas.getContext("2d");
  const pitch = board.pitch;
  const radius = pitch * LED_RADIUS;
  context.fillStyle = GROUND;
  context.fillRect(0, 0, canvas.width, canvas.height);
  for (let code = 0; code < LED_COLOURS.length; code++) {
    context.fillStyle = LED_COLOURS[code];
    context.beginPath();
    for (let y = 0; y < ROWS; y++) {
      for (let x = 0; x < COLUMNS; x++) {
        if (pixelCode(x, y) !== code) continue;
        const centreX = (x + 0.5) * pitch;
        const centreY = (y + 0.5) * pitch;
        context.moveTo(centreX + radius, centreY);
        context.arc(centreX, centreY, radius, 0, 2 * Math.PI);
      }
    }
    context.fill();
  }
  board.drawnFrames = board.frames;
  canvas.dataset.frames = String(board.frames);
}

// Whole device pixels from one LED to the next, so that nothing is ever scaled, and the
// canvas centred in the bezel at a whole device pixel, so that nothing is resampled.
function fitCanvas() {
  const ratio = window.devicePixelRatio || 1;
  const bezel = canvas.parentElement;
  const border = bezel.clientLeft;
  const left = (bezel.getBoundingClientRect().left + border) * ratio;
  const room = (bezel.getBoundingClientRect().width - 2 * border) * ratio;
  const pitch = Math.max(3, Math.floor(room / COLUMNS));
  if (pitch !== board.pitch || canvas.width !== pitch * COLUMNS) {
    board.pitch = pitch;
    canvas.width = pitch * COLUMNS;
    canvas.height = pitch * ROWS;
    canvas.style.width = canvas.width / ratio + "px";
    canvas.style.height = canvas.height / ratio + "px";
  }
  const start = Math.round(left + (room - canvas.width) / 2);
  canvas.style.marginLeft = (start - left) / ratio + "px";
  drawBoard();
}

function watchPixelRatio() {
  const query = window.matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`);
  query.addEventListener("change", () => {
    fitCanvas();
    watchPixelRatio();
  }, { once: true });
}

function requestDraw() {
  if (drawRequested) return;
  drawRequested = true;
  requestAnimationFrame(() => {
    drawRequested = false;
    drawBoard();
    board.latencies.push(Date.now() - board.arrivedMs);
    if (board.latencies.length > LATENCIES_KEPT) board.latencies.shift();
  });
}

function setText(id, text) {
  document.getElementById(id).textContent = text;
}

function setConnection(state, text) {
  board.connection = state;
  const line = document.getElementById("connection");
  line.className = state;
  line.textContent = text;
}

function describeAge(ms) {
  if (ms < 1000) return "just now";
  if (ms < 60000) return `${(ms / 1000).toFixed(1)} s ago`;
  return `${Math.floor(ms / 60000)} min ${Math.floor((ms % 60000) / 1000)} s ago`;
}

function showAge() {
  if (board.frames === 0) return;
  setText("since", describeAge(board.ageAtReceipt + performance.now() - board.receivedAt));
}

async function pressKey(name) {
  const result = document.getElementById("key-result");
  try {
    const answer = await fetch("/key", { method: "POST", body: name, headers: { "Content-Type": "text/plain" } });
    result.textContent = answer.ok ? `Sent ${name} to ${board.sender}` : (await answer.text()).trim();
  } catch (error) {
    result.textContent = `Could not reach panelsim: ${error.message}`;
  }
}

function showBoard(facts) {
  setText("board-address", facts.address);
  setText("ack", facts.ack);
  const keys = document.getElementById("keys");
  if (keys.childElementCount > 0) return;
  for (const name of facts.keys) {
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = name;
    button.dataset.key = name;
    button.addEventListener("click", () => pressKey(name));
    keys.appendChild(button);
  }
}

function takeFrame(frame) {
  const text = atob(frame.bits);
  for (let i = 0; i < board.bits.length; i++) board.bits[i] = text.charCodeAt(i);
  board.frames = frame.frames;
  board.sender = frame.from;
  board.ageAtReceipt = frame.age_ms;
  board.receivedAt = performance.now();
  board.arrivedMs = frame.arrived_ms;
  setText("frames", String(frame.frames));
  setText("sender", frame.from);
  showAge();
  requestDraw();
}

function connect() {
  const source = new EventSource("/events");
  source.addEventListener("open", () => setConnection("live", "Live"));
  source.addEventListener("board", (event) => showBoard(JSON.parse(event.data)));
  source.addEventListener("frame", (event) => takeFrame(JSON.parse(event.data)));
  source.addEventListener("error", () => {
    setConnection("lost", "Lost panelsim; reconnecting…");
    // A refused stream is not retried by the browser itself.
    if (source.readyState === EventSource.CLOSED) setTimeout(connect, 1000);
  });
}

function savePicture() {
  canvas.toBlob((picture) => {
    const link = document.createElement("a");
    link.href = URL.createObjectURL(picture);
    link.download = `panelsim-frame-${board.frames}.png`;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }, "image/png");
}

document.getElementById("save").addEventListener("click", savePicture);
new ResizeObserver(fitCanvas).observe(canvas.parentElement);
window.addEventListener("resize", fitCanvas);
watchPixelRatio();
fitCanvas();
setInterval(showAge, 200);
connect();
