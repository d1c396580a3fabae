// The installer's pages. main.html shows one screen at a time for the native
// side's messages and answers through the script bridge; content.html is the
// product panel inside it. Every received value is shown as text, never as
// markup: values come from servers, product metadata and the helper.
(function () {
  'use strict';

  var dict = {};
  var resources = {};
  var init = {};
  var screenName = '';
  var overlayName = '';
  // The open dialog's keyboard: the button Escape presses, the control that
  // takes the focus first (else its primary button), and where the focus
  // goes back to when it closes.
  var overlayCancel = null;
  var overlayFirst = null;
  var focusBefore = null;
  var state = {progress: 0, productName: '', minutesLeftMin: '', minutesLeftMax: '', selectedPath: '',
               verrinVersion: '', downloadLocation: ''};
  var screenData = {};

  // Messages relayed from the workflow's messageData XML: their values keep
  // the XML escapes and are decoded before use.
  var FROM_XML = {showMainScreen: 1, updateProgress: 1, showInstallOptionScreen: 1, showInstallFinishScreen: 1,
                  showUpdateFinishScreen: 1, showDownloadFinishScreen: 1, showLaunchingProductScreen: 1,
                  updateVerrinVersion: 1, showUpdateAvailableScreen: 1};

  function bridge() { return window.JSObject && window.JSObject.messageFromHtml ? window.JSObject : null; }

  function send(name, data) {
    var b = bridge();
    if (b) b.messageFromHtml(name, data === undefined ? '' : data);
  }

  function decodeXml(text) {
    return String(text).replace(/&(#x[0-9a-fA-F]+|#[0-9]+|amp|lt|gt|quot|apos);/g, function (all, e) {
      if (e === 'amp') return '&';
      if (e === 'lt') return '<';
      if (e === 'gt') return '>';
      if (e === 'quot') return '"';
      if (e === 'apos') return "'";
      var code = e.charAt(1) === 'x' ? parseInt(e.slice(2), 16) : parseInt(e.slice(1), 10);
      try { return String.fromCodePoint(code); } catch (x) { return all; }
    });
  }

  function escapeXml(text) {
    return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;').replace(/'/g, '&apos;');
  }

  // A messageData document of nested plain objects (names are the workflow's).
  function messageData(fields) {
    function body(obj) {
      var out = '';
      Object.keys(obj).forEach(function (k) {
        var v = obj[k];
        out += '<' + k + '>' + (typeof v === 'object' ? body(v) : escapeXml(v)) + '</' + k + '>';
      });
      return out;
    }
    return '<messageData>' + body(fields) + '</messageData>';
  }

  function parseData(name, data) {
    if (data === undefined || data === null || data === '') return {};
    var parsed = null;
    if (/^\s*\{/.test(data)) {
      try { parsed = JSON.parse(data); } catch (e) { parsed = null; }
    }
    if (parsed === null || typeof parsed !== 'object') return {text: String(data)};
    if (FROM_XML[name]) {
      Object.keys(parsed).forEach(function (k) {
        if (typeof parsed[k] === 'string') parsed[k] = decodeXml(parsed[k]);
      });
    }
    return parsed;
  }

  function t(key) {
    var entry = key ? dict[String(key).toLowerCase()] : null;
    return entry && typeof entry.message === 'string' ? entry.message : '';
  }

  function fill(text, values) {
    return String(text).replace(/\{(\d)\}/g, function (all, i) {
      return values && values[i] !== undefined ? values[i] : all;
    });
  }

  function resourceUrl(key) {
    var path = '';
    Object.keys(resources).forEach(function (k) { if (k.toLowerCase() === key.toLowerCase()) path = resources[k]; });
    if (!path) return '';
    return 'file://' + String(path).split('/').map(encodeURIComponent).join('/');
  }

  function el(tag, id, cls) {
    var node = document.createElement(tag);
    if (id) node.id = id;
    if (cls) node.className = cls;
    return node;
  }

  // Text with line breaks at every mark; never markup.
  function setText(node, text, mark) {
    node.textContent = '';
    String(text).split(mark || '\n').forEach(function (part, i) {
      if (i) node.appendChild(document.createElement('br'));
      node.appendChild(document.createTextNode(part));
    });
    return node;
  }

  function addText(parent, id, tag, text, mark) {
    var node = setText(el(tag || 'p', id), text, mark);
    parent.appendChild(node);
    return node;
  }

  function addButton(parent, id, key, onClick, primary) {
    var button = el('button', id, primary ? 'primary' : '');
    button.type = 'button';
    button.textContent = t(key);
    button.addEventListener('click', onClick);
    parent.appendChild(button);
    return button;
  }

  function addImage(parent, id, key) {
    var url = resourceUrl(key);
    if (!url) return null;
    var img = el('img', id);
    img.src = url;
    img.alt = '';
    parent.appendChild(img);
    return img;
  }

  function json(obj) { return JSON.stringify(obj); }
  function quit() { send('quitClicked', ''); }

  function buttons(parent) { var row = el('div', '', 'buttons'); parent.appendChild(row); return row; }

  // An error or path text: the parameter goes into "{0}" or after the text,
  // "<br>" in it as line breaks.
  function errorText(key, param, appendAtEnd) {
    var text = t(key);
    param = param || '';
    if (appendAtEnd === 'true' || (param && text.indexOf('{0}') < 0)) return text + param;
    return fill(text, [param]);
  }

  // A language in its own words: the dictionary's name, else the engine's,
  // else the code itself.
  function languageName(code) {
    var name = t('Language_' + code);
    if (name) return name;
    try {
      var tag = String(code).replace(/_/g, '-');
      var names = new Intl.DisplayNames([tag], {type: 'language', languageDisplay: 'standard'});
      name = names.of(tag);
    } catch (e) { name = ''; }
    return name || code;
  }

  // "productSize" is in megabytes; from 1024 MB it reads in gigabytes.
  // Anything but a plain decimal number is shown as written.
  function sizeText(size) {
    var text = String(size === undefined || size === null ? '' : size).trim();
    if (!/^[0-9]+(\.[0-9]+)?$/.test(text)) return text;
    var mb = parseFloat(text);
    if (!(mb > 0)) return '';
    if (mb < 1024) return fill(t('SizeMegabytes'), [decimal(mb)]);
    return fill(t('SizeGigabytes'), [decimal(mb / 1024)]);
  }

  function decimal(n) {
    var rounded = Math.round(n * 10) / 10;
    return String(rounded).replace('.', t('DecimalSeparator') || '.');
  }

  // A suite product's icon, relative to the page's folder; an empty box of
  // the same size when there is none or it does not load.
  function addProductIcon(parent, id, p) {
    var path = init.isHighDpi === 'true' && p.iconPath2x ? p.iconPath2x : p.iconPath;
    var box = el('span', id, 'productIcon');
    if (path) {
      var img = el('img');
      img.alt = '';
      img.addEventListener('error', function () { if (img.parentNode) box.removeChild(img); });
      img.src = String(path).replace(/^\/+/, '').split('/').map(encodeURIComponent).join('/');
      box.appendChild(img);
    }
    parent.appendChild(box);
    return box;
  }

  function languageSelect(parent, id, data) {
    var select = el('select', id);
    String(data.installLanguages || '').split(',').forEach(function (code) {
      if (!code) return;
      var option = el('option');
      option.value = code;
      option.textContent = languageName(code);
      if (code === data.defaultLanguage) option.selected = true;
      select.appendChild(option);
    });
    parent.appendChild(select);
    return select;
  }

  // Until a folder is known the engine's default location is used.
  function locationText(path) { return path || t('InstallLocationDefault'); }

  function progressText() {
    return fill(t('ProgressPercent'), [String(state.progress)]);
  }

  var SCREENS = {
    showSpinnerScreen: function (s) {
      addImage(s, 'showSpinnerScreen-spinner', 'spinner');
      addText(s, 'showSpinnerScreen-text', 'p', t('SpinnerText'));
    },
    showPIIScreen: function (s) {
      addText(s, 'showPIIScreen-title', 'h1', t('PIIScreenTitle'));
      addText(s, 'showPIIScreen-text', 'p', t('PIIScreenText'));
      addButton(buttons(s), 'showPIIScreen-continue', 'PIIContinueButton', function () {
        send('piiContinueButtonClicked', json({consentButtonLabel: t('PIIContinueButton')}));
      }, true);
    },
    showMainScreen: function (s) {
      addText(s, 'showMainScreen-title', 'h1', fill(t('MainScreenTitle'), [state.productName || init.entityName || '']));
      var frame = el('iframe', 'content');
      frame.src = init.contentURL || '';
      s.appendChild(frame);
      var bar = el('div', 'showMainScreen-progress', 'progress');
      var filled = el('div', 'showMainScreen-progressFill', 'fill');
      filled.style.width = state.progress + '%';
      bar.appendChild(filled);
      s.appendChild(bar);
      addText(s, 'showMainScreen-text', 'p', progressText());
      var minutes = state.minutesLeftMax && state.minutesLeftMax !== '0'
        ? fill(t('MinutesLeft'), [state.minutesLeftMin, state.minutesLeftMax]) : '';
      addText(s, 'showMainScreen-minutes', 'p', minutes);
      addButton(buttons(s), 'showMainScreen-cancel', 'Cancel', quit);
    },
    showInstallOptionScreen: function (s, d) {
      addText(s, 'showInstallOptionScreen-title', 'h1', t('InstallOptionsTitle'));
      addText(s, 'showInstallOptionScreen-text', 'p', t('InstallOptionsText'));
      addText(s, 'showInstallOptionScreen-languageLabel', 'label', t('InstallLanguageLabel'));
      var language = languageSelect(s, 'showInstallOptionScreen-language', d);
      addText(s, 'showInstallOptionScreen-locationLabel', 'label', t('InstallLocationLabel'));
      var row = el('div', '', 'location');
      addText(row, 'showInstallOptionScreen-location', 'span', locationText(state.selectedPath));
      var change = addButton(row, 'showInstallOptionScreen-change', 'ChangeLocation', function () {
        send('loadFileBrowser', json({defaultPath: state.selectedPath}));
      });
      if (d.locationDropdownDisabled === 'true') change.disabled = true;
      s.appendChild(row);
      var b = buttons(s);
      addButton(b, 'showInstallOptionScreen-cancel', 'Cancel', quit);
      addButton(b, 'showInstallOptionScreen-continue', 'Continue', function () {
        send('installOptionsContinueClicked', json({installLocation: state.selectedPath, installLanguage: language.value}));
      }, true);
    },
    showDownloadOptionScreen: function (s) {
      addText(s, 'showDownloadOptionScreen-title', 'h1', t('DownloadOptionsTitle'));
      addText(s, 'showDownloadOptionScreen-locationLabel', 'label', t('DownloadLocationLabel'));
      var input = el('input', 'showDownloadOptionScreen-location');
      input.type = 'text';
      input.value = state.downloadLocation;
      s.appendChild(input);
      var b = buttons(s);
      addButton(b, 'showDownloadOptionScreen-cancel', 'Cancel', quit);
      addButton(b, 'showDownloadOptionScreen-continue', 'Continue', function () {
        state.downloadLocation = input.value;
        send('downloadOptionsContinueClicked', messageData({downloadLocation: input.value}));
      }, true);
    },
    showSuiteOptionsScreen: function (s, d) {
      addText(s, 'showSuiteOptionsScreen-title', 'h1', t('SuiteOptionsTitle'));
      var list = el('ul', 'showSuiteOptionsScreen-products');
      var details = d.productDetails || {};
      var boxes = {};
      Object.keys(details).forEach(function (key) {
        var p = details[key] || {};
        var index = String(p.productIndex);
        var item = el('li');
        var box = el('input', 'showSuiteOptionsScreen-product-' + index);
        box.type = 'checkbox';
        box.checked = p.isSelected === 'true';
        boxes[key] = box;
        item.appendChild(box);
        addProductIcon(item, 'showSuiteOptionsScreen-productIcon-' + index, p);
        addText(item, 'showSuiteOptionsScreen-productName-' + index, 'span', p.productName || '');
        addText(item, 'showSuiteOptionsScreen-productSize-' + index, 'span', sizeText(p.productSize));
        list.appendChild(item);
      });
      s.appendChild(list);
      addText(s, 'showSuiteOptionsScreen-languageLabel', 'label', t('InstallLanguageLabel'));
      var language = languageSelect(s, 'showSuiteOptionsScreen-language', d);
      var b = buttons(s);
      addButton(b, 'showSuiteOptionsScreen-cancel', 'Cancel', quit);
      addButton(b, 'showSuiteOptionsScreen-continue', 'Continue', function () {
        var products = {};
        Object.keys(boxes).forEach(function (key) {
          products[key] = {isSelected: boxes[key].checked ? 'true' : 'false'};
        });
        send('suiteOptionsContinueClicked', messageData({installLanguage: language.value, productDetails: products}));
      }, true);
    },
    showPackageExpiredScreen: function (s) {
      addText(s, 'showPackageExpiredScreen-title', 'h1', t('PackageExpiredTitle'));
      addText(s, 'showPackageExpiredScreen-text', 'p', t('PackageExpiredText'));
      var b = buttons(s);
      addButton(b, 'showPackageExpiredScreen-close', 'Close', quit);
      addButton(b, 'showPackageExpiredScreen-openAdminConsole', 'OpenAdminConsole', function () {
        send('packageExpiredOpenAdminConsoleClicked', '');
      }, true);
    },
    showInstallFinishScreen: function (s, d) { finishScreen(s, d, 'showInstallFinishScreen', 'InstallFinishTitle'); },
    showUpdateFinishScreen: function (s, d) { finishScreen(s, d, 'showUpdateFinishScreen', 'UpdateFinishTitle'); },
    showSuiteInstallFinishScreen: function (s, d) {
      addText(s, 'showSuiteInstallFinishScreen-title', 'h1', t('SuiteFinishTitle'));
      var list = el('ul', 'showSuiteInstallFinishScreen-products');
      var details = d.productDetails || {};
      Object.keys(details).forEach(function (index) {
        var p = details[index] || {};
        var item = el('li');
        addProductIcon(item, 'showSuiteInstallFinishScreen-productIcon-' + index, p);
        addText(item, 'showSuiteInstallFinishScreen-productName-' + index, 'span', p.productName || '');
        var status = p.isError === 'true' ? errorText(p.errorType, p.errorParam, p.appendParamsAtEnd)
                                          : t('SuiteProductInstalled');
        addText(item, 'showSuiteInstallFinishScreen-status-' + index, 'span', status, '<br>');
        if (p.isError !== 'true' && p.shouldHideProductLaunch !== 'true') {
          addButton(item, 'showSuiteInstallFinishScreen-launch-' + index, 'Launch', function () {
            send('suiteProductLaunchClicked',
                 json({KorrCode: p.korrCode || '', VerrinVersion: p.verrinVersion || '', Platform: p.productPlatform || ''}));
          });
        }
        list.appendChild(item);
      });
      s.appendChild(list);
      addButton(buttons(s), 'showSuiteInstallFinishScreen-close', 'Close', function () {
        send('installFinishCloseClicked', '');
      }, true);
    },
    showDownloadFinishScreen: function (s, d) {
      addText(s, 'showDownloadFinishScreen-title', 'h1', t('DownloadFinishTitle'));
      addText(s, 'showDownloadFinishScreen-text', 'p', fill(t('DownloadFinishText'), [d.packageName || '']));
      var b = buttons(s);
      // Only a folder the user typed in is known here.
      if (state.downloadLocation) {
        addButton(b, 'showDownloadFinishScreen-openFolder', 'OpenDownloadFolder', function () {
          send('openFileURL', state.downloadLocation);
        });
      }
      addButton(b, 'showDownloadFinishScreen-close', 'Close', function () { send('installFinishCloseClicked', ''); });
      addButton(b, 'showDownloadFinishScreen-showInFinder', 'ShowInFinder', function () {
        send('downloadFinishOpenInFinderClicked', '');
      }, true);
    },
    showLaunchingProductScreen: function (s, d) {
      addImage(s, 'showLaunchingProductScreen-spinner', 'spinner');
      var name = d.text || init.applicationName || init.entityName || '';
      addText(s, 'showLaunchingProductScreen-text', 'p', fill(t('LaunchingProductText'), [name]));
    },
    showQuittingScreen: function (s) {
      addImage(s, 'showQuittingScreen-spinner', 'spinner');
      addText(s, 'showQuittingScreen-text', 'p', t('QuittingText'));
    },
    showCheckingUpdateScreen: function (s) {
      addImage(s, 'showCheckingUpdateScreen-spinner', 'spinner');
      addText(s, 'showCheckingUpdateScreen-text', 'p', t('CheckingUpdateText'));
    },
    showNoNetworkScreen: function (s) {
      addText(s, 'showNoNetworkScreen-title', 'h1', t('NoNetworkTitle'));
      addText(s, 'showNoNetworkScreen-text', 'p', t('NoNetworkText'));
      var b = buttons(s);
      addButton(b, 'showNoNetworkScreen-quit', 'Quit', quit);
      addButton(b, 'showNoNetworkScreen-retry', 'Retry', function () { send('retryClicked', ''); }, true);
    },
    showNoUpdateAvailableScreen: function (s) {
      addText(s, 'showNoUpdateAvailableScreen-title', 'h1', t('NoUpdateAvailableTitle'));
      addText(s, 'showNoUpdateAvailableScreen-text', 'p', t('NoUpdateAvailableText'));
      addButton(buttons(s), 'showNoUpdateAvailableScreen-close', 'Close', function () {
        send('noUpdateAvailableCloseClicked', '');
      }, true);
    },
    showUpdateAvailableScreen: function (s, d) {
      addText(s, 'showUpdateAvailableScreen-title', 'h1', t('UpdateAvailableTitle'));
      addText(s, 'showUpdateAvailableScreen-version', 'p', fill(t('UpdateVersionText'), [state.verrinVersion]));
      addText(s, 'showUpdateAvailableScreen-description', 'div', d.updateDescriptionHTML || '', '#@##@#');
      var b = buttons(s);
      addButton(b, 'showUpdateAvailableScreen-cancel', 'Cancel', quit);
      addButton(b, 'showUpdateAvailableScreen-updateNow', 'UpdateNow', function () { send('updateNowClicked', ''); }, true);
    },
    showUninstallPreferencesScreen: function (s) {
      addText(s, 'showUninstallPreferencesScreen-title', 'h1', t('UninstallPreferencesTitle'));
      addText(s, 'showUninstallPreferencesScreen-text', 'p', t('UninstallPreferencesText'));
      var b = buttons(s);
      addButton(b, 'showUninstallPreferencesScreen-remove', 'RemovePreferences', function () {
        send('removeUninstallPreferencesClicked', '');
      });
      addButton(b, 'showUninstallPreferencesScreen-keep', 'KeepPreferences', function () {
        send('keepUninstallPreferencesClicked', '');
      }, true);
    },
    showUninstallFinishScreen: function (s) {
      addText(s, 'showUninstallFinishScreen-title', 'h1', t('UninstallFinishTitle'));
      addText(s, 'showUninstallFinishScreen-text', 'p', fill(t('UninstallFinishText'), [init.entityName || '']));
      addButton(buttons(s), 'showUninstallFinishScreen-close', 'Close', function () {
        send('UninstallFinishCloseClicked', '');
      }, true);
    }
  };

  function finishScreen(s, d, name, titleKey) {
    addText(s, name + '-title', 'h1', t(titleKey));
    addText(s, name + '-text', 'p', fill(t('FinishText'), [init.entityName || '']));
    var help = el('a', name + '-help');
    help.href = '#';
    help.textContent = t('HelpLink');
    help.addEventListener('click', function (e) { e.preventDefault(); send('openurl', t('HelpURL')); });
    s.appendChild(help);
    var b = buttons(s);
    addButton(b, name + '-close', 'Close', function () { send('installFinishCloseClicked', ''); });
    if (d.shouldHideProductLaunch !== 'true') {
      addButton(b, name + '-launch', 'Launch', function () { send('installFinishLaunchClicked', ''); }, true);
    }
  }

  var OVERLAYS = {
    showQuitConfirmation: function (o) {
      addText(o, 'showQuitConfirmation-title', 'h2', t('QuitConfirmationTitle'));
      addText(o, 'showQuitConfirmation-text', 'p', t('QuitConfirmationText'));
      var b = buttons(o);
      overlayCancel = addButton(b, 'showQuitConfirmation-no', 'No', function () {
        closeOverlay();
        send('quitConfirmationNoClicked', '');
      });
      addButton(b, 'showQuitConfirmation-yes', 'Yes', function () {
        closeOverlay();
        send('quitConfirmationYesClicked', '');
      }, true);
    },
    showWarningAlert: function (o, d) {
      addImage(o, 'showWarningAlert-icon', 'alert');
      addText(o, 'showWarningAlert-title', 'h2', t(d.errorTitle));
      addText(o, 'showWarningAlert-text', 'p', t(d.errorType));
      overlayCancel = addButton(buttons(o), 'showWarningAlert-close', 'Close', function () {
        closeOverlay();
        send('warningCloseClicked', '');
      }, true);
    },
    showErrorAlert: function (o, d) {
      addImage(o, 'showErrorAlert-icon', 'errorIcon');
      addText(o, 'showErrorAlert-title', 'h2', t(d.errorTitle));
      addText(o, 'showErrorAlert-text', 'p', errorText(d.errorType, d.errorParam, d.appendParamsAtEnd), '<br>');
      addText(o, 'showErrorAlert-code', 'p', d.errorCode ? fill(t('ErrorCodeLabel'), [d.errorCode]) : '');
      var b = buttons(o);
      overlayCancel = addButton(b, 'showErrorAlert-quit', 'Quit', function () { send('quitClicked', ''); });
      if (d.showSkipButton === 'true') {
        addButton(b, 'showErrorAlert-skip', 'Skip', function () { closeOverlay(); send('skipClicked', ''); });
      }
      if (d.showLearnMoreButton === 'true') {
        addButton(b, 'showErrorAlert-learnMore', 'LearnMore', function () {
          send('learnMoreClicked', json({url: d.moreInfoLink || ''}));
        }, true);
      }
      if (d.showRetry === 'true' || d.showContinue === 'true') {
        addButton(b, 'showErrorAlert-retry', d.showRetry === 'true' ? 'Retry' : 'Continue', function () {
          closeOverlay();
          send('retryClicked', '');
        }, true);
      }
    },
    showErrorAlertForPath: function (o, d) {
      if (d.showAlertIcon === 'true') addImage(o, 'showErrorAlertForPath-icon', 'alert');
      addText(o, 'showErrorAlertForPath-title', 'h2', t(d.alertTitle));
      addText(o, 'showErrorAlertForPath-text', 'p', errorText(d.alertText, d.errorParam, ''), '<br>');
      var location = d.installLocation || '';
      var row = el('div', '', 'location');
      addText(row, 'showErrorAlertForPath-location', 'span', locationText(location));
      addButton(row, 'showErrorAlertForPath-change', 'ChangeLocation', function () {
        send('locationChangeClicked', json({installLocation: location}));
      });
      o.appendChild(row);
      if (d.moreInfoLink) {
        var link = el('a', 'showErrorAlertForPath-learnMore');
        link.href = '#';
        link.textContent = t('LearnMore');
        link.addEventListener('click', function (e) {
          e.preventDefault();
          send('learnMoreClicked', json({url: d.moreInfoLink}));
        });
        o.appendChild(link);
      }
      var b = buttons(o);
      var left = addButton(b, 'showErrorAlertForPath-left', d.leftBtnText, function () {
        pathButton(d.leftBtnText, location);
      });
      if (d.showSkipButton === 'true') {
        addButton(b, 'showErrorAlertForPath-skip', 'Skip', function () { closeOverlay(); send('skipClicked', ''); });
      }
      var right = addButton(b, 'showErrorAlertForPath-right', d.rightBtnText, function () {
        pathButton(d.rightBtnText, location);
      }, true);
      // The button that quits (every role but retrying does).
      overlayCancel = !retries(d.leftBtnText) ? left : (!retries(d.rightBtnText) ? right : null);
    },
    showProxyAlert: function (o) {
      addText(o, 'showProxyAlert-title', 'h2', t('ProxyAlertTitle'));
      addText(o, 'showProxyAlert-text', 'p', t('ProxyAlertText'));
      addText(o, 'showProxyAlert-userNameLabel', 'label', t('ProxyUserName'));
      var user = el('input', 'showProxyAlert-userName');
      user.type = 'text';
      o.appendChild(user);
      addText(o, 'showProxyAlert-passwordLabel', 'label', t('ProxyPassword'));
      var password = el('input', 'showProxyAlert-password');
      password.type = 'password';
      o.appendChild(password);
      // One label around box and text: a click on the text ticks the box.
      var rememberLabel = el('label', 'showProxyAlert-rememberMeLabel', 'check');
      var remember = el('input', 'showProxyAlert-rememberMe');
      remember.type = 'checkbox';
      rememberLabel.appendChild(remember);
      addText(rememberLabel, 'showProxyAlert-rememberMeText', 'span', t('ProxyRememberMe'));
      o.appendChild(rememberLabel);
      var b = buttons(o);
      overlayCancel = addButton(b, 'showProxyAlert-quit', 'Quit', quit);
      overlayFirst = user;
      var login = addButton(b, 'showProxyAlert-login', 'ProxyLogin', function () {
        var data = json({userName: user.value, password: password.value, rememberMe: remember.checked ? 'true' : 'false'});
        password.value = '';
        closeOverlay();
        send('proxyAlertLoginButtonClicked', data);
      }, true);
      [user, password].forEach(function (field) {
        field.addEventListener('keydown', function (e) {
          if (!isKey(e, 'Enter', 13)) return;
          e.preventDefault();
          login.click();
        });
      });
    }
  };

  function retries(role) { return role === 'Retry' || role === 'Continue'; }

  function pathButton(role, location) {
    if (retries(role)) {
      closeOverlay();
      send('locationRetryClicked', json({installLocation: location}));
    } else {
      send('quitClicked', '');
    }
  }

  function mark() { document.body.dataset.screen = overlayName || screenName; }

  function setInert(on) {
    ['screen', 'header'].forEach(function (id) {
      var node = id === 'header' ? document.querySelector('header') : document.getElementById(id);
      if (!node) return;
      if (on) node.setAttribute('inert', ''); else node.removeAttribute('inert');
    });
  }

  function focusable(root) {
    return Array.prototype.filter.call(root.querySelectorAll('button, input, select, textarea, a[href]'),
      function (node) { return !node.disabled && node.getClientRects().length > 0; });
  }

  function primaryOf(root) {
    var primary = root ? root.querySelector('button.primary') : null;
    return primary && !primary.disabled ? primary : null;
  }

  function dropOverlay() {
    overlayName = '';
    overlayCancel = null;
    overlayFirst = null;
    var overlay = document.getElementById('overlay');
    overlay.textContent = '';
    overlay.hidden = true;
    setInert(false);
  }

  function showScreen(name, data) {
    screenName = name;
    screenData = data;
    dropOverlay();
    focusBefore = null;
    var host = document.getElementById('screen');
    host.textContent = '';
    var section = el('section', name, 'screen');
    SCREENS[name](section, data);
    host.appendChild(section);
    mark();
  }

  function showOverlay(name, data) {
    // A dialog over a dialog keeps the focus of the screen below both.
    if (!overlayName) {
      var active = document.activeElement;
      focusBefore = active && active !== document.body && document.getElementById('screen').contains(active)
        ? active : null;
    }
    dropOverlay();
    overlayName = name;
    var overlay = document.getElementById('overlay');
    var box = el('section', name, 'dialog');
    box.setAttribute('role', 'dialog');
    box.setAttribute('aria-modal', 'true');
    OVERLAYS[name](box, data);
    overlay.appendChild(box);
    overlay.hidden = false;
    setInert(true);
    var first = overlayFirst || primaryOf(box) || focusable(box)[0];
    if (first) first.focus();
    send('overrideCrossButtonState', json({enabled: 'false'}));
    mark();
  }

  function closeOverlay() {
    dropOverlay();
    var back = focusBefore;
    focusBefore = null;
    if (!(back && back.isConnected && !back.disabled)) back = primaryOf(document.getElementById('screen'));
    if (back) back.focus();
    mark();
  }

  // Shift+Tab comes as the key "Unidentified" from some engines: its code
  // and key number still tell.
  function isKey(e, name, number) { return e.key === name || e.code === name || e.keyCode === number; }

  // While a dialog is open the keyboard stays in it: Tab and Shift+Tab go
  // round its controls, Escape presses its cancelling button.
  function overlayKey(e) {
    if (!overlayName) return;
    var box = document.getElementById(overlayName);
    if (!box) return;
    if (isKey(e, 'Escape', 27)) {
      e.preventDefault();
      if (overlayCancel) overlayCancel.click();
      return;
    }
    if (!isKey(e, 'Tab', 9)) return;
    e.preventDefault();
    var controls = focusable(box);
    if (!controls.length) return;
    var at = controls.indexOf(document.activeElement);
    var next = at < 0 ? (e.shiftKey ? controls.length - 1 : 0)
                      : (at + (e.shiftKey ? controls.length - 1 : 1)) % controls.length;
    controls[next].focus();
  }

  function refreshProgress() {
    if (screenName !== 'showMainScreen') return;
    var fillNode = document.getElementById('showMainScreen-progressFill');
    if (fillNode) fillNode.style.width = state.progress + '%';
    var text = document.getElementById('showMainScreen-text');
    if (text) setText(text, progressText());
    var title = document.getElementById('showMainScreen-title');
    if (title) setText(title, fill(t('MainScreenTitle'), [state.productName || init.entityName || '']));
  }

  function handle(name, data) {
    if (name === 'initialize') {
      init = data;
      resources = data.resourcePathMap || {};
      dict = {};
      var map = data.localizationStringMap || {};
      Object.keys(map).forEach(function (k) { dict[k.toLowerCase()] = map[k]; });
      var icon = document.getElementById('appIcon');
      if (icon && resourceUrl('appIcon')) icon.src = resourceUrl('appIcon');
      if (screenName) showScreen(screenName, screenData);
      return;
    }
    if (name === 'updateProgress') {
      var p = parseInt(data.progress, 10);
      if (!isNaN(p)) state.progress = Math.max(0, Math.min(100, p));
      if (data.productName !== undefined) state.productName = data.productName;
      state.minutesLeftMin = data.minutesLeftMin || '';
      state.minutesLeftMax = data.minutesLeftMax || '';
      refreshProgress();
      return;
    }
    if (name === 'pathSelectedInFileBrowser') {
      state.selectedPath = data.selectedPath || '';
      var field = document.getElementById('showInstallOptionScreen-location');
      if (field) setText(field, locationText(state.selectedPath));
      return;
    }
    if (name === 'updateVerrinVersion') {
      state.verrinVersion = data.updatedVerrinVersion || '';
      var version = document.getElementById('showUpdateAvailableScreen-version');
      if (version) setText(version, fill(t('UpdateVersionText'), [state.verrinVersion]));
      return;
    }
    if (SCREENS[name]) return showScreen(name, data);
    if (OVERLAYS[name]) return showOverlay(name, data);
  }

  // The native side's entry: data is "", a JSON text or a plain text.
  window.messageFromNative = function (name, data) {
    try {
      handle(String(name), parseData(String(name), data));
    } catch (e) {
      var b = bridge();
      if (b && b.logError) b.logError('messageFromNative ' + name + ': ' + e);
    }
  };

  function startMain() {
    document.addEventListener('keydown', overlayKey, true);
    showScreen('showSpinnerScreen', {});
    window.addEventListener('message', function (e) {
      if (e.data === 'carouselLoadComplete') send('carouselLoadComplete', '');
    });
    send('documentReady', '');
  }

  // The product panel: its values come in the address's query.
  function startContent() {
    var params = {};
    location.search.replace(/^\?/, '').split('&').forEach(function (pair) {
      if (!pair) return;
      var at = pair.indexOf('=');
      var key = at < 0 ? pair : pair.slice(0, at);
      var value = at < 0 ? '' : pair.slice(at + 1);
      try { params[key] = decodeURIComponent(value.replace(/\+/g, ' ')); } catch (e) { params[key] = value; }
    });
    setText(document.getElementById('content-productName'), params.productName || params.packageName || '');
    var version = params.hideVersion === 'true' ? '' : (params.productVersion || '');
    setText(document.getElementById('content-productVersion'), version);
    if (window.parent && window.parent !== window) window.parent.postMessage('carouselLoadComplete', '*');
  }

  document.addEventListener('DOMContentLoaded', function () {
    if (document.body.dataset.page === 'content') startContent(); else startMain();
  });
})();
