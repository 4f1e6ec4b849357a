'use strict';

const api = globalThis.browser ?? globalThis.chrome;
const SANDBOX = 'Si el navegador está instalado como Flatpak o Snap, su aislamiento no le deja ' +
  'iniciar programas de fuera: las descargas se quedan en el navegador.';

// The browsers' own words for why a native host did not answer, in ours.
function whyNot(error) {
  const text = String(error || '').toLowerCase();
  if (text.includes('not found') || text.includes('no such native application')) {
    return 'Parvelio no responde: el navegador no encuentra su programa de enlace ' +
      '(parvelio-browser-host). Instale Parvelio con su paquete. ' + SANDBOX;
  }
  if (text.includes('forbidden')) {
    return 'Parvelio no responde: su programa de enlace no admite esta extensión.';
  }
  if (text.includes('timeout')) {
    return 'Parvelio no responde: su programa de enlace no contestó a tiempo. ' +
      'Las descargas se quedan en el navegador.';
  }
  return 'Parvelio no responde: su programa de enlace terminó sin contestar. ' + SANDBOX;
}

function show(status) {
  const line = document.getElementById('status');
  if (status && status.reachable) {
    line.className = 'good';
    line.textContent = status.window
      ? 'Parvelio está disponible y su ventana está abierta.'
      : 'Parvelio está disponible: su ventana se abrirá con la primera descarga.';
  } else {
    line.className = 'bad';
    line.textContent = whyNot(status && status.error);
  }
}

async function main() {
  const box = document.getElementById('catching');
  const { catching } = await api.storage.local.get({ catching: true });
  box.checked = catching !== false;
  box.addEventListener('change', () => api.storage.local.set({ catching: box.checked }));
  try {
    show(await api.runtime.sendMessage({ kind: 'status' }));
  } catch (e) {
    show({ reachable: false, error: String(e && e.message || e) });
  }
}

main();
