// The board as it looks: every pixel of a frame drawn as a round LED on a canvas, at whole
// device pixels from one LED's centre to the next, so that nothing is ever scaled. One
// board of 80 x 32 LEDs, or a wall of boards, K across and R down, of 80K x 32R.

export const BOARD_COLUMNS = 80;
export const BOARD_ROWS = 32;
// By pixel code: unlit, red, green, red and green.
const LED_COLOURS = ["#2b1a17", "#ff3b1f", "#3cff46", "#ffd83c"];
const GROUND = "#0b0b0c";
const LED_RADIUS = 0.4;          // of the distance between LEDs
const SMALLEST_PITCH = 3;        // device pixels from one LED to the next, however small the room

// The LEDs of a canvas: the frame in the board's packing (four pixels to a byte, the
// leftmost in the top bits, rows of columns / 4 bytes) and the pitch it is drawn at.
export function createLedBoard(canvas, columns = BOARD_COLUMNS, rows = BOARD_ROWS) {
  return {
    canvas,
    columns,
    rows,
    rowBytes: columns / 4,
    bits: new Uint8Array((columns / 4) * rows),
    pitch: 0,            // device pixels from one LED's centre to the next; 0 until fitted
    drawRequested: false,
  };
}

export function pixelCode(leds, x, y) {
  const byte = leds.bits[y * leds.rowBytes + (x >> 2)];
  return (byte >> (6 - 2 * (x & 3))) & 3;
}

export function drawLeds(leds) {
  const context = leds.canvas.getContext("2d");
  const pitch = leds.pitch;
  const radius = pitch * LED_RADIUS;
  context.fillStyle = GROUND;
  context.fillRect(0, 0, leds.canvas.width, leds.canvas.height);
  for (let code = 0; code < LED_COLOURS.length; code++) {
    context.fillStyle = LED_COLOURS[code];
    context.beginPath();
    for (let y = 0; y < leds.rows; y++) {
      for (let x = 0; x < leds.columns; x++) {
        if (pixelCode(leds, x, y) !== code) continue;
        const centreX = (x + 0.5) * pitch;
        const centreY = (y + 0.5) * pitch;
        context.moveTo(centreX + radius, centreY);
        context.arc(centreX, centreY, radius, 0, 2 * Math.PI);
      }
    }
    context.fill();
  }
}

// Whole device pixels from one LED to the next, as many as the canvas's room allows, so
// that nothing is ever scaled, and the canvas centred in its frame at a whole device pixel,
// so that nothing is resampled; then draws. A wall too wide for its room even at the
// smallest pitch starts at the room's left edge, so that a frame that scrolls reaches all of it.
export function fitLeds(leds) {
  const canvas = leds.canvas;
  const ratio = window.devicePixelRatio || 1;
  const frame = canvas.parentElement;
  const border = frame.clientLeft;
  const left = (frame.getBoundingClientRect().left + border) * ratio;
  const room = frame.clientWidth * ratio;
  const pitch = Math.max(SMALLEST_PITCH, Math.floor(room / leds.columns));
  if (pitch !== leds.pitch || canvas.width !== pitch * leds.columns) {
    leds.pitch = pitch;
    canvas.width = pitch * leds.columns;
    canvas.height = pitch * leds.rows;
    canvas.style.width = canvas.width / ratio + "px";
    canvas.style.height = canvas.height / ratio + "px";
  }
  const start = Math.round(left + Math.max(0, room - canvas.width) / 2);
  canvas.style.marginLeft = (start - left) / ratio + "px";
  drawLeds(leds);
}

// Calls onChange whenever the pixel ratio changes (a zoom, another screen).
export function watchPixelRatio(onChange) {
  const query = window.matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`);
  query.addEventListener("change", () => {
    onChange();
    watchPixelRatio(onChange);
  }, { once: true });
}

// Draws at the next animation frame, once however many frames came before it; then afterDraw().
export function requestLedDraw(leds, afterDraw) {
  if (leds.drawRequested) return;
  leds.drawRequested = true;
  requestAnimationFrame(() => {
    leds.drawRequested = false;
    drawLeds(leds);
    afterDraw();
  });
}

// A whole frame as the event streams carry it, in base64; bytes beyond the LEDs are left out.
export function takeBase64Frame(leds, base64) {
  const text = atob(base64);
  const count = Math.min(text.length, leds.bits.length);
  for (let i = 0; i < count; i++) leds.bits[i] = text.charCodeAt(i);
}

// One board's 640-byte frame into a wall, at the board K across (from 0) and R down.
export function placeBoardFrame(leds, across, down, frame) {
  const boardRowBytes = BOARD_COLUMNS / 4;
  if ((across + 1) * boardRowBytes > leds.rowBytes || (down + 1) * BOARD_ROWS > leds.rows) return;
  for (let y = 0; y < BOARD_ROWS; y++) {
    const row = frame.subarray(y * boardRowBytes, (y + 1) * boardRowBytes);
    leds.bits.set(row, (down * BOARD_ROWS + y) * leds.rowBytes + across * boardRowBytes);
  }
}
