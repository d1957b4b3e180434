// The board as it looks: every frame panelsim takes, drawn as round LEDs, and the remote's
// keys, which panelsim sends to whoever sent the last frame.
import { createLedBoard, fitLeds, requestLedDraw, takeBase64Frame, watchPixelRatio } from "/led-board.js";
import { followEvents } from "/event-stream.js";
import { setText, showConnection } from "/page-lines.js";

const LATENCIES_KEPT = 2000;

const canvas = document.getElementById("board");
const leds = createLedBoard(canvas);

// What the page knows of the board; also read by the tests.
const board = {
  bits: leds.bits,
  frames: 0,            // the count of the frame in bits; 0: none yet
  drawnFrames: 0,       // the count of the frame on the canvas
  sender: "",
  ageAtReceipt: 0,      // ms between the frame's arrival at panelsim and its event here
  receivedAt: 0,        // performance.now() of that event
  arrivedMs: 0,         // the frame's arrival at panelsim, on the system clock
  latencies: [],        // ms from a frame's arrival at panelsim to its drawing here
  get pitch() {         // device pixels from one LED's centre to the next
    return leds.pitch;
  },
  connection: "waiting",
};
window.panelsimBoard = board;

function noteDrawn() {
  board.drawnFrames = board.frames;
  canvas.dataset.frames = String(board.frames);
}

function fitCanvas() {
  fitLeds(leds);
  noteDrawn();
}

function requestDraw() {
  requestLedDraw(leds, () => {
    noteDrawn();
    board.latencies.push(Date.now() - board.arrivedMs);
    if (board.latencies.length > LATENCIES_KEPT) board.latencies.shift();
  });
}

function setConnection(state, text) {
  board.connection = state;
  showConnection(state, text);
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
  takeBase64Frame(leds, frame.bits);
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
watchPixelRatio(fitCanvas);
fitCanvas();
setInterval(showAge, 200);
followEvents("/events", { board: showBoard, frame: takeFrame },
             () => setConnection("live", "Live"),
             () => setConnection("lost", "Lost panelsim; reconnecting…"));
