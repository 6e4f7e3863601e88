// Dragging a frameless window by a handle. The program moves the native window; the page sends the
// total offset from the press point. One move is in flight at a time and the latest offset wins, so
// a slow bridge never replays a trail.
import { logUi } from './bridge.js';

// start(): the drag-start operation; move(dx, dy): the move operation. ignore(event): presses that
// are not drags (a button on the handle). onEnd(): after the button is released.
export function makeDraggable(handle, { start, move, ignore = () => false, onEnd = () => {} }) {
  let from = null;
  let started = null;
  let busy = false;
  let next = null;

  function send() {
    if (busy || !next || !started) return;
    const [dx, dy] = next;
    next = null;
    busy = true;
    started
      .then(() => move(dx, dy))
      .catch((e) => logUi(e))
      .finally(() => {
        busy = false;
        send();
      });
  }

  handle.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || ignore(e)) return;
    e.preventDefault();
    from = [e.screenX, e.screenY];
    started = start().catch((err) => logUi(err));
  });
  window.addEventListener('mousemove', (e) => {
    if (!from) return;
    next = [Math.round(e.screenX - from[0]), Math.round(e.screenY - from[1])];
    send();
  });
  window.addEventListener('mouseup', () => {
    if (!from) return;
    from = null;
    onEnd();
  });
}
