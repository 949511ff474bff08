// The command bridge: window.__KORVELLA__.invoke(cmd, args) hands a command
// to the native side and returns a promise of its answer. Local pages were
// given the run's key just before this script; other pages have none, and
// the native side refuses their calls.
(() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__KORVELLA__')) return;

  const key = typeof window.__KORVELLA_KEY__ === 'string' ? window.__KORVELLA_KEY__ : '';
  delete window.__KORVELLA_KEY__;

  // Taken now, before any script of the page could replace it.
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers ? handlers.korvella : undefined;
  const post = channel ? channel.postMessage.bind(channel) : undefined;

  const isPlainObject = (value) =>
    value !== null && typeof value === 'object' && !Array.isArray(value);

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      if (typeof cmd !== 'string' || cmd === '') {
        reject('invalid command name');
        return;
      }
      if (args !== undefined && args !== null && !isPlainObject(args)) {
        reject(`invalid args for command \`${cmd}\`: expected an object`);
        return;
      }
      if (!post) {
        reject('the native command channel is missing');
        return;
      }
      let message;
      try {
        message = JSON.stringify({ key, cmd, args: args == null ? {} : args });
      } catch (error) {
        reject(`invalid args for command \`${cmd}\`: ${error}`);
        return;
      }
      post(message).then(
        (reply) => {
          if (reply && Object.prototype.hasOwnProperty.call(reply, 'ok')) resolve(reply.ok);
          else if (reply && Object.prototype.hasOwnProperty.call(reply, 'err')) reject(reply.err);
          else reject(`command ${cmd} gave no answer`);
        },
        (error) => reject(error && error.message ? error.message : String(error)),
      );
    });
  }

  const bridge = {};
  Object.defineProperty(bridge, 'invoke', { value: invoke, enumerable: true });
  Object.defineProperty(window, '__KORVELLA__', { value: bridge, enumerable: false });
})();
