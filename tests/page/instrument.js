// Injected at document start, before the page's own scripts. Records what the
// page asks of Web Audio (against the real engine), its timers and document
// listeners, and a snapshot of the first frame in which the scene exists.
// window.__pageTestAudioMode is set just before: "running", "suspended" or "absent";
// window.__pageTestHoldTimers true keeps every timer until __pageTest.releaseTimers().
(function () {
  'use strict';
  const mode = window.__pageTestAudioMode;
  // A non-zero clock catches schedules written in absolute instead of relative time.
  const CLOCK_OFFSET = 37.25;
  const log = {
    lines: [], timers: [], errors: [], listeners: [], resumes: 0,
    timeReads: 0, firstFrame: null, firstFrameAt: null, timerSetAt: null, nodes: [], buffers: [], held: [],
  };
  // Runs the held timers' callbacks, in the order they were set; gives how many ran.
  log.releaseTimers = () => {
    const due = log.held.splice(0);
    due.forEach(([callback, args]) => callback(...args));
    return due.length;
  };
  Object.defineProperty(window, '__pageTest', { value: log });

  window.addEventListener('error', (event) => log.errors.push(String(event.message)));
  window.addEventListener('unhandledrejection', (event) => log.errors.push('rejected: ' + event.reason));

  const nativeSetTimeout = window.setTimeout;
  window.setTimeout = function (callback, delay, ...rest) {
    log.timers.push(Number(delay));
    if (log.timerSetAt === null) log.timerSetAt = performance.timeOrigin + performance.now();
    if (window.__pageTestHoldTimers) {
      log.held.push([callback, rest]);
      return 0;
    }
    return nativeSetTimeout.call(this, callback, delay, ...rest);
  };

  const handlerIds = new WeakMap();
  let nextHandlerId = 0;
  const handlerId = (handler) => {
    if (!handlerIds.has(handler)) handlerIds.set(handler, ++nextHandlerId);
    return handlerIds.get(handler);
  };
  for (const method of ['addEventListener', 'removeEventListener']) {
    const native = EventTarget.prototype[method];
    document[method] = function (type, handler, options) {
      log.listeners.push(method + ' ' + type + ' ' + handlerId(handler));
      return native.call(this, type, handler, options);
    };
  }

  // The frame's time on the wall clock the panel's performance.timeOrigin is also given in.
  const snapshot = (frameTime) => {
    const rev = document.querySelector('.rev');
    const logo = rev && rev.querySelector('img');
    if (!logo) {
      requestAnimationFrame(snapshot);
      return;
    }
    log.firstFrameAt = performance.timeOrigin + frameTime;
    log.firstFrame = [
      matchMedia('(prefers-reduced-motion: reduce)').matches,
      getComputedStyle(rev).opacity,
      getComputedStyle(logo).transform,
      document.getAnimations().length,
    ].join('|');
  };
  requestAnimationFrame(snapshot);

  if (mode === 'absent') {
    delete window.AudioContext;
    delete window.webkitAudioContext;
    return;
  }

  const Base = window.BaseAudioContext || window.AudioContext;
  const labels = new WeakMap();
  const label = (thing) => labels.get(thing) ||
      (thing instanceof AudioDestinationNode ? 'destination' : String(thing));
  let startTime = null;
  const relative = (time) => (startTime === null ? 'unread' : time - startTime);

  const timeGetter = Object.getOwnPropertyDescriptor(Base.prototype, 'currentTime').get;
  Object.defineProperty(Base.prototype, 'currentTime', {
    configurable: true,
    get() {
      const time = timeGetter.call(this) + CLOCK_OFFSET;
      log.timeReads++;
      log.context = this;
      if (startTime === null) startTime = time;
      return time;
    },
  });
  Object.defineProperty(Base.prototype, 'state', { configurable: true, get: () => mode });

  let resumeOwner = window.AudioContext.prototype;
  while (!Object.prototype.hasOwnProperty.call(resumeOwner, 'resume')) resumeOwner = Object.getPrototypeOf(resumeOwner);
  const nativeResume = resumeOwner.resume;
  resumeOwner.resume = function () {
    log.resumes++;
    return nativeResume.call(this);
  };

  for (const factory of Object.getOwnPropertyNames(Base.prototype)) {
    if (!factory.startsWith('create')) continue;
    const native = Base.prototype[factory];
    Base.prototype[factory] = function (...args) {
      const made = native.apply(this, args);
      if (made instanceof AudioBuffer) {
        log.buffers.push(made);
      } else if (made instanceof AudioNode) {
        const name = 'n' + log.nodes.length;
        log.nodes.push(made);
        labels.set(made, name);
        for (const key in made) {
          if (made[key] instanceof AudioParam) labels.set(made[key], name + '.' + key);
        }
      }
      return made;
    };
  }

  const nativeConnect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (target, ...rest) {
    log.lines.push(['connect', label(this), label(target)].join(' '));
    return nativeConnect.call(this, target, ...rest);
  };

  for (const method of ['setValueAtTime', 'linearRampToValueAtTime', 'exponentialRampToValueAtTime',
                        'setTargetAtTime', 'setValueCurveAtTime', 'cancelScheduledValues', 'cancelAndHoldAtTime']) {
    const native = AudioParam.prototype[method];
    if (!native) continue;
    AudioParam.prototype[method] = function (...args) {
      const time = method.startsWith('cancel') ? args[0] : args[1];
      log.lines.push(['param', label(this), method, method.startsWith('cancel') ? '-' : String(args[0]), relative(time)].join(' '));
      return native.apply(this, args);
    };
  }
  const valueProperty = Object.getOwnPropertyDescriptor(AudioParam.prototype, 'value');
  Object.defineProperty(AudioParam.prototype, 'value', {
    configurable: true,
    get: valueProperty.get,
    set(value) {
      log.lines.push(['param', label(this), 'value', String(value), '-'].join(' '));
      valueProperty.set.call(this, value);
    },
  });

  for (const Kind of [window.AudioScheduledSourceNode, window.AudioBufferSourceNode, window.OscillatorNode,
                      window.ConstantSourceNode]) {
    if (!Kind) continue;
    for (const method of ['start', 'stop']) {
      if (!Object.prototype.hasOwnProperty.call(Kind.prototype, method)) continue;
      const native = Kind.prototype[method];
      Kind.prototype[method] = function (...args) {
        log.lines.push(['source', label(this), method, relative(args[0])].join(' '));
        return native.apply(this, args);
      };
    }
  }

  // What the graph holds once the page's script has run, one fact per line.
  log.report = () => {
    const facts = log.lines.slice();
    if (log.context) facts.push('context ' + log.context.sampleRate);
    log.nodes.forEach((node, index) => {
      const parts = ['node', 'n' + index, node.constructor.name];
      if ('type' in node) parts.push(node.type);
      if (node instanceof AudioBufferSourceNode) {
        parts.push('loop=' + node.loop, 'buffer=' + log.buffers.indexOf(node.buffer));
      }
      facts.push(parts.join(' '));
    });
    log.buffers.forEach((buffer, index) => {
      const samples = buffer.getChannelData(0);
      let low = Infinity, high = -Infinity, sum = 0, squares = 0;
      for (const sample of samples) {
        low = Math.min(low, sample);
        high = Math.max(high, sample);
        sum += sample;
        squares += sample * sample;
      }
      const mean = sum / samples.length;
      facts.push(['buffer', index, buffer.numberOfChannels, buffer.length, buffer.sampleRate,
                  low, high, mean, squares / samples.length - mean * mean].join(' '));
    });
    return facts.join('\n');
  };
})();
