// Stand-in for the real page when the app is built without the page bundle:
// shows that the bridge works (initial folder, scan events, window buttons).
const host = window.__quillmoorHost;
const status = document.getElementById('status');
const say = (text) => {
  status.textContent = text;
};
const windowOp = (operation) => host.post({ kind: 'window', operation }).catch(() => {});

document.getElementById('win-min').addEventListener('click', () => windowOp('minimize'));
document.getElementById('win-max').addEventListener('click', () => windowOp('toggle_maximize'));
document.getElementById('win-close').addEventListener('click', () => windowOp('close'));

if (!host) {
  say('The host bridge is missing.');
} else {
  host.listen('scan:progress', (p) => say(`Scanning: ${p.files} files, ${p.dirs} folders, ${p.bytes} bytes`));
  host.listen('scan:done', (d) => say(`Scanned ${d.path}: ${d.size} bytes in ${d.ms} ms`));
  host
    .post({ kind: 'invoke', command: 'initial_path', args: {} })
    .then((path) => {
      if (path) return host.post({ kind: 'invoke', command: 'start_scan', args: { path } });
      say('Ready.');
      return null;
    })
    .catch((error) => say(`Ready (${error}).`));
}
