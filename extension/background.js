// Parvelio's extension: links and the browser's downloads handed to the
// window through the native host. A download is taken from the browser only
// once Parvelio has said it has it; until then, and whenever Parvelio does not
// answer in time, it stays with the browser.
'use strict';

const api = globalThis.browser ?? globalThis.chrome;
const HOST = 'org.parvelio.parvelio';
const ANSWER_MS = 1000;          // the host's first answer, or the browser keeps it
const WINDOW_START_MS = 45000;   // once the host says the window is coming
const MENU_LINK = 'parvelio-link';
const MENU_PAGE = 'parvelio-page';
const MENU_TITLE = 'Descargar con Parvelio';

function isHttp(url) {
  return /^https?:\/\//i.test(url || '');
}

function baseName(path) {
  const parts = String(path || '').split(/[\\/]/);
  return parts[parts.length - 1] || '';
}

async function catching() {
  const { catching } = await api.storage.local.get({ catching: true });
  return catching !== false;
}

// The cookies the browser would send to url, longest path first as it sends them.
async function cookieHeader(url, storeId) {
  const query = { url };
  if (storeId) query.storeId = storeId;
  let cookies;
  try {
    cookies = await api.cookies.getAll(query);
  } catch (e) {
    // Firefox with first-party isolation needs the domain named; null means any.
    cookies = await api.cookies.getAll({ ...query, firstPartyDomain: null }).catch(() => []);
  }
  cookies.sort((a, b) => b.path.length - a.path.length);
  return cookies.map((c) => `${c.name}=${c.value}`).join('; ');
}

// Sends one download to the host. Resolves true when the window has it;
// false when it refused, when the host is missing, or when the first answer
// did not come within ANSWER_MS.
function handOver(message) {
  return new Promise((resolve) => {
    let port;
    let timer;
    let settled = false;
    const settle = (taken) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      try { port.disconnect(); } catch (e) { /* already gone */ }
      resolve(taken);
    };
    try {
      port = api.runtime.connectNative(HOST);
    } catch (e) {
      resolve(false);
      return;
    }
    timer = setTimeout(() => settle(false), ANSWER_MS);
    port.onMessage.addListener((reply) => {
      if (reply && reply.kind === 'starting') {
        clearTimeout(timer);
        timer = setTimeout(() => settle(false), WINDOW_START_MS);
        return;
      }
      settle(Boolean(reply && reply.kind === 'download' && reply.ok));
    });
    port.onDisconnect.addListener(() => settle(false));
    port.postMessage(message);
  });
}

function downloadMessage(url, referrer, name, cookies) {
  return {
    kind: 'download',
    url,
    referrer: isHttp(referrer) ? referrer : '',
    userAgent: navigator.userAgent,
    cookies,
    name,
  };
}

async function catchDownload(item, name) {
  const url = item.finalUrl || item.url;
  if (!isHttp(url) || item.incognito || item.state !== 'in_progress') return;
  if (item.byExtensionId && item.byExtensionId === api.runtime.id) return;  // our own way back
  if (!(await catching())) return;
  // Held still while Parvelio is asked; a download that cannot pause goes on meanwhile.
  let paused = false;
  try {
    await api.downloads.pause(item.id);
    paused = true;
  } catch (e) { /* not pausable: it runs on until Parvelio has it */ }
  const cookies = await cookieHeader(url, item.cookieStoreId).catch(() => '');
  const taken = await handOver(downloadMessage(url, item.referrer, name || baseName(item.filename), cookies));
  if (taken) {
    await api.downloads.cancel(item.id).catch(() => {});
    await api.downloads.erase({ id: item.id }).catch(() => {});
  } else if (paused) {
    await api.downloads.resume(item.id).catch(() => {});
  }
}

if (api.downloads.onDeterminingFilename) {
  // Chromium names the file here, once the server answered: the name the
  // browser chose goes with the download. Our suggestion is none at all.
  api.downloads.onDeterminingFilename.addListener((item, suggest) => {
    suggest();
    catchDownload(item, baseName(item.filename));
  });
} else {
  api.downloads.onCreated.addListener((item) => catchDownload(item, baseName(item.filename)));
}

function makeMenus() {
  api.contextMenus.removeAll(() => {
    api.contextMenus.create({ id: MENU_LINK, title: MENU_TITLE, contexts: ['link'] });
    api.contextMenus.create({ id: MENU_PAGE, title: MENU_TITLE, contexts: ['page'] });
  });
}
api.runtime.onInstalled.addListener(makeMenus);
api.runtime.onStartup.addListener(makeMenus);

// The user asked for Parvelio: when it cannot take the link, the browser downloads it.
async function downloadWithParvelio(url, referrer, storeId) {
  if (!isHttp(url)) {
    if (url) await api.downloads.download({ url }).catch(() => {});
    return;
  }
  const cookies = await cookieHeader(url, storeId).catch(() => '');
  if (await handOver(downloadMessage(url, referrer, '', cookies))) return;
  await api.downloads.download({ url }).catch(() => {});
}

api.contextMenus.onClicked.addListener((info, tab) => {
  const storeId = tab && tab.cookieStoreId;
  if (info.menuItemId === MENU_LINK) downloadWithParvelio(info.linkUrl, info.pageUrl, storeId);
  else if (info.menuItemId === MENU_PAGE) downloadWithParvelio(info.pageUrl || (tab && tab.url), '', storeId);
});

// The popup asks here, so that it and the catching see Parvelio alike.
api.runtime.onMessage.addListener((message, sender, sendResponse) => {
  if (!message || message.kind !== 'status') return false;
  let answered = false;
  const answer = (status) => {
    if (answered) return;
    answered = true;
    sendResponse(status);
  };
  setTimeout(() => answer({ reachable: false, error: 'timeout' }), ANSWER_MS * 3);
  try {
    const port = api.runtime.connectNative(HOST);
    port.onMessage.addListener((reply) => {
      answer({ reachable: Boolean(reply && reply.ok), window: Boolean(reply && reply.window) });
      port.disconnect();
    });
    port.onDisconnect.addListener((p) => {
      const error = (p && p.error) || api.runtime.lastError;
      answer({ reachable: false, error: (error && error.message) || 'disconnected' });
    });
    port.postMessage({ kind: 'hello' });
  } catch (e) {
    answer({ reachable: false, error: String(e && e.message || e) });
  }
  return true;
});
