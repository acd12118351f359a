// The window's backdrop, drawn once into a bitmap. style.css gives #shell two
// gradients (a glow at the top left over a diagonal tint). The webview draws
// in software and paints whatever lies under a changed region again in every
// frame, so under the chart every frame of a transition or a hover paid for
// both gradients, pixel by pixel: about half of what a frame cost the page.
// A bitmap of the same gradients at the shell's size in device pixels is
// copied instead, which costs what a plain colour costs.
//
// The style sheet's gradients stay the truth and show whenever the bitmap is
// not current: while the accent blends from one drive's to the next, and
// while the window changes size; the bitmap is drawn again once either
// settles.

/** Milliseconds without a change of size before the bitmap is drawn again. */
const RESIZE_SETTLE_MS = 180;
/** The accent blends over .7 s (style.css); drawn again a little after. */
const ACCENT_SETTLE_MS = 800;

/** The backdrop's colours, as the style sheet resolves them now. */
export interface BackdropColours {
  tint1: string;
  tint2: string;
  glow: string;
}

/** The same colour with no opacity: a fade to it keeps its hue, as CSS's `transparent` does. */
export function clearOf(colour: string): string {
  const m = /^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)/.exec(colour);
  return m ? `rgba(${m[1]}, ${m[2]}, ${m[3]}, 0)` : 'rgba(0, 0, 0, 0)';
}

/**
 * Paints `linear-gradient(155deg, tint1, tint2 72%)` under
 * `radial-gradient(120% 90% at 18% -12%, glow, transparent 60%)` over a box
 * of w x h, as CSS lays them out.
 */
export function paintBackdrop(ctx: CanvasRenderingContext2D, w: number, h: number, c: BackdropColours): void {
  // CSS angles run clockwise from "to top"; the gradient line passes through
  // the centre and is just long enough for the corners to meet its ends.
  const angle = (155 * Math.PI) / 180;
  const dx = Math.sin(angle);
  const dy = -Math.cos(angle);
  const half = (Math.abs(w * dx) + Math.abs(h * dy)) / 2;
  const linear = ctx.createLinearGradient(w / 2 - dx * half, h / 2 - dy * half, w / 2 + dx * half, h / 2 + dy * half);
  linear.addColorStop(0, c.tint1);
  linear.addColorStop(0.72, c.tint2);
  linear.addColorStop(1, c.tint2);
  ctx.fillStyle = linear;
  ctx.fillRect(0, 0, w, h);

  const rx = 1.2 * w;
  const ry = 0.9 * h;
  ctx.save();
  ctx.translate(0.18 * w, -0.12 * h);
  ctx.scale(1, ry / rx);
  const radial = ctx.createRadialGradient(0, 0, 0, 0, 0, rx);
  radial.addColorStop(0, c.glow);
  radial.addColorStop(0.6, clearOf(c.glow));
  radial.addColorStop(1, clearOf(c.glow));
  ctx.fillStyle = radial;
  ctx.fillRect(-rx, -rx, 2 * rx, 2 * rx);
  ctx.restore();
}

function currentColours(): BackdropColours {
  const s = getComputedStyle(document.documentElement);
  return {
    tint1: s.getPropertyValue('--tint-1').trim(),
    tint2: s.getPropertyValue('--tint-2').trim(),
    glow: s.getPropertyValue('--glow').trim(),
  };
}

/** Keeps #shell's backdrop a bitmap; returns what to call when the accent changes. */
export function attachShellBackdrop(shell: HTMLElement): { accentChanged: () => void } {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let drawnFor = '';

  const draw = (): void => {
    timer = null;
    const box = shell.getBoundingClientRect();
    const ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
    const w = Math.round(box.width * ratio);
    const h = Math.round(box.height * ratio);
    const colours = currentColours();
    if (w === 0 || h === 0 || colours.tint1 === '') return;
    const key = `${w}x${h} ${colours.tint1} ${colours.tint2} ${colours.glow}`;
    if (key === drawnFor && shell.style.backgroundImage !== '') return;
    const canvas = document.createElement('canvas');
    canvas.width = w;
    canvas.height = h;
    const ctx = canvas.getContext('2d');
    if (!ctx) return; // the gradients then stay
    paintBackdrop(ctx, w, h, colours);
    shell.style.backgroundImage = `url("${canvas.toDataURL('image/png')}")`;
    shell.style.backgroundSize = '100% 100%';
    drawnFor = key;
  };

  // Until it is drawn again the style sheet's gradients show, right for any size and accent.
  const later = (ms: number): void => {
    if (timer !== null) clearTimeout(timer);
    shell.style.removeProperty('background-image');
    shell.style.removeProperty('background-size');
    timer = setTimeout(draw, ms);
  };

  let lastSize = '';
  new ResizeObserver(() => {
    const box = shell.getBoundingClientRect();
    const size = `${box.width}x${box.height}`;
    if (size === lastSize) return;
    lastSize = size;
    later(RESIZE_SETTLE_MS);
  }).observe(shell);

  return { accentChanged: () => later(ACCENT_SETTLE_MS) };
}
