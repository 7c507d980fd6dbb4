<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP" sourcelanguage="en_US">
<context>
    <name>MainWindow</name>
    <message>
        <source>Waveform</source>
        <translation>波形</translation>
    </message>
    <message>
        <source>Calibration</source>
        <translation>校正</translation>
    </message>
    <message>
        <source>Firmware</source>
        <translation>Firmware</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>ヘルプ</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>設定</translation>
    </message>
    <message>
        <source>Clear Data and Exit</source>
        <translation>データを消去してプログラムを終了する</translation>
    </message>
    <message>
        <source>recorded raw data will be cleared before exit, confirm?</source>
        <translation>原始データは消去されます。よろしいですか？</translation>
    </message>
</context>
<context>
    <name>SettingInterface</name>
    <message>
        <source>Settings</source>
        <translation>設定</translation>
    </message>
    <message>
        <source>Personalization</source>
        <translation>パーソナライズ</translation>
    </message>
    <message>
        <source>Mica effect</source>
        <translation>ミカ効果</translation>
    </message>
    <message>
        <source>Apply semi transparent to windows and surfaces</source>
        <translation>窓や表面に半透明を適用する</translation>
    </message>
    <message>
        <source>Application theme</source>
        <translation>アプリテーマ</translation>
    </message>
    <message>
        <source>Change the appearance of your application</source>
        <translation>アプリの外観を変更する</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>ライトテーマ</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>ダークテーマ</translation>
    </message>
    <message>
        <source>Use system setting</source>
        <translation>システム設定を使用</translation>
    </message>
    <message>
        <source>Interface zoom</source>
        <translation>インターフェースの拡大縮小</translation>
    </message>
    <message>
        <source>Change the size of widgets and fonts</source>
        <translation>コンポーネントとフォントのサイズを調整</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>言語</translation>
    </message>
    <message>
        <source>Set your preferred language for UI</source>
        <translation>UIの表示言語を設定</translation>
    </message>
    <message>
        <source>Software update</source>
        <translation>ソフトウェアアップデート</translation>
    </message>
    <message>
        <source>Check for updates when the application starts</source>
        <translation>ソフトウェア起動時に更新を確認する</translation>
    </message>
    <message>
        <source>The new version will be more stable and have more features</source>
        <translation>新しいバージョンはより安定しており、さらに多くの新機能を備えています</translation>
    </message>
    <message>
        <source>Waveform</source>
        <translation>波形</translation>
    </message>
    <message>
        <source>Enable Anti-aliasing</source>
        <translation>アンチエイリアス</translation>
    </message>
    <message>
        <source>Makes the waveform look smoother, but may consume more CPU</source>
        <translation>波形をより滑らかに見せますが、CPUをより多く消費する場合があります</translation>
    </message>
    <message>
        <source>About</source>
        <translation>概要</translation>
    </message>
    <message>
        <source>Open help page</source>
        <translation>ヘルプページを開く</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>ヘルプ</translation>
    </message>
    <message>
        <source>Discover new features and data sheets about Zentrel</source>
        <translation>Zentrelの新機能と取扱説明書をチェックしてください</translation>
    </message>
    <message>
        <source>Provide feedback</source>
        <translation>意見を提供</translation>
    </message>
    <message>
        <source>Help us improve our products by providing feedback</source>
        <translation>ご意見を提供して、私たちの製品改善にご協力ください</translation>
    </message>
    <message>
        <source>Check update</source>
        <translation>更新を確認</translation>
    </message>
    <message>
        <source>Copyright</source>
        <translation>Copyright</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>バージョン</translation>
    </message>
    <message>
        <source>Updated successfully</source>
        <translation>更新に成功しました</translation>
    </message>
    <message>
        <source>Configuration takes effect after restart</source>
        <translation>設定は再起動後に有効になります</translation>
    </message>
    <message>
        <source>Already Up to Date!</source>
        <translation>すでに最新です！</translation>
    </message>
    <message>
        <source>You are using the latest version.</source>
        <translation>最新バージョンを使っています.</translation>
    </message>
    <message>
        <source>New Version Available!</source>
        <translation>新バージョンが利用可能です!</translation>
    </message>
    <message>
        <source>Please visit the official website to download the latest version.</source>
        <translation>最新バージョンをダウンロードするには公式ウェブサイトをご覧ください.</translation>
    </message>
    <message>
        <source>Update Client</source>
        <translation>Clientを更新</translation>
    </message>
    <message>
        <source>Do you want to download the latest version?</source>
        <translation>最新バージョンをダウンロードしますか?</translation>
    </message>
    <message>
        <source>Update Check Failed</source>
        <translation>アップデートチェック失敗</translation>
    </message>
</context>
<context>
    <name>WaveInterface</name>
    <message>
        <source>1 Minute Stats</source>
        <translation>直近1分間の統計</translation>
    </message>
    <message>
        <source>1 Second Stats</source>
        <translation>直近1秒間の統計</translation>
    </message>
    <message>
        <source>10 Minute Stats</source>
        <translation>直近10分間の統計</translation>
    </message>
    <message>
        <source>An unexpected error occurred during saving.</source>
        <translation>保存中に予期しないエラーが発生しました。</translation>
    </message>
    <message>
        <source>Are you sure you want to delete all recorded data? This cannot be undone.</source>
        <translation>記録されたすべてのデータを削除しますか？この操作は元に戻せません。</translation>
    </message>
    <message>
        <source>Clear Data</source>
        <translation>データを消去</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>接続</translation>
    </message>
    <message>
        <source>Data has been saved to folder: </source>
        <translation>データは次のフォルダーに保存されました：</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>切断</translation>
    </message>
    <message>
        <source>Existing recorded data found. Clear them before starting a new capture?</source>
        <translation>記録済みのデータがあります。新しい取り込みを開始する前に消去しますか？</translation>
    </message>
    <message>
        <source>Export Data</source>
        <translation>データをエクスポート</translation>
    </message>
    <message>
        <source>Failed to save data in formats: </source>
        <translation>次の形式でのデータ保存に失敗しました：</translation>
    </message>
    <message>
        <source>Global Stats</source>
        <translation>全体の統計</translation>
    </message>
    <message>
        <source>Load Data</source>
        <translation>データを読み込む</translation>
    </message>
    <message>
        <source>Load raw Binary Data</source>
        <translation>生のバイナリデータを読み込む</translation>
    </message>
    <message>
        <source>Please select a serial port.</source>
        <translation>シリアルポートを選択してください。</translation>
    </message>
    <message>
        <source>Select Folder to Save Data</source>
        <translation>データの保存先フォルダーを選択</translation>
    </message>
    <message>
        <source>Serial port is occupied.</source>
        <translation>シリアルポートは使用中です。</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>成功</translation>
    </message>
</context>
<context>
    <name>StatsCard</name>
    <message>
        <source>Avg Current</source>
        <translation>平均電流</translation>
    </message>
    <message>
        <source>Avg Power</source>
        <translation>平均電力</translation>
    </message>
    <message>
        <source>Avg Voltage</source>
        <translation>平均電圧</translation>
    </message>
    <message>
        <source>Peak Current</source>
        <translation>ピーク電流</translation>
    </message>
    <message>
        <source>Peak Voltage</source>
        <translation>ピーク電圧</translation>
    </message>
    <message>
        <source>Total Time</source>
        <translation>合計時間</translation>
    </message>
</context>
<context>
    <name>AnalysisDrawerView</name>
    <message>
        <source>Avg Current</source>
        <translation>平均電流</translation>
    </message>
    <message>
        <source>Avg Power</source>
        <translation>平均電力</translation>
    </message>
    <message>
        <source>Avg Voltage</source>
        <translation>平均電圧</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>継続時間</translation>
    </message>
    <message>
        <source>Energy</source>
        <translation>エネルギー</translation>
    </message>
    <message>
        <source>Peak Current</source>
        <translation>ピーク電流</translation>
    </message>
    <message>
        <source>Peak Voltage</source>
        <translation>ピーク電圧</translation>
    </message>
    <message>
        <source>Regional Analysis Results</source>
        <translation>範囲分析の結果</translation>
    </message>
    <message>
        <source>Time Range</source>
        <translation>時間範囲</translation>
    </message>
</context>
<context>
    <name>SerialPortComboBox</name>
    <message>
        <source>Select serial port</source>
        <translation>シリアルポートを選択</translation>
    </message>
</context>
<context>
    <name>CalibrationInterface</name>
    <message>
        <source>Calibrating</source>
        <translation>校正中</translation>
    </message>
    <message>
        <source>Calibration failed</source>
        <translation>校正に失敗しました</translation>
    </message>
    <message>
        <source>Calibration failed, invalid value.</source>
        <translation>校正に失敗しました。値が不正です。</translation>
    </message>
    <message>
        <source>Calibration parameters may have been written. Please reconnect and read them again.</source>
        <translation>校正パラメータが書き込まれた可能性があります。再接続して読み直してください。</translation>
    </message>
    <message>
        <source>Calibration parameters read successfully.</source>
        <translation>校正パラメータを読み取りました。</translation>
    </message>
    <message>
        <source>Calibration parameters saved.</source>
        <translation>校正パラメータを保存しました。</translation>
    </message>
    <message>
        <source>Calibration status uncertain</source>
        <translation>校正状態が不明です</translation>
    </message>
    <message>
        <source>Cancelling...</source>
        <translation>キャンセル中…</translation>
    </message>
    <message>
        <source>Collecting High range</source>
        <translation>高レンジを収集中</translation>
    </message>
    <message>
        <source>Collecting Low range</source>
        <translation>低レンジを収集中</translation>
    </message>
    <message>
        <source>Collecting Mid range</source>
        <translation>中レンジを収集中</translation>
    </message>
    <message>
        <source>Confirm calibration</source>
        <translation>校正の確認</translation>
    </message>
    <message>
        <source>Confirm manual calibration for {name}?
Old: gain={old_k:.6f}, zero offset={old_b:.2f} µA
New: gain={new_k:.6f}, zero offset={new_b:.2f} µA</source>
        <translation>{name}レンジを手動で校正しますか？
旧: ゲイン={old_k:.6f}、オフセット={old_b:.2f} µA
新: ゲイン={new_k:.6f}、オフセット={new_b:.2f} µA</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>接続済み</translation>
    </message>
    <message>
        <source>Do not connect a load during calibration to avoid damaging the device!</source>
        <translation>校正中は負荷を接続しないでください。デバイスが破損する恐れがあります！</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>エラー</translation>
    </message>
    <message>
        <source>Factory calibration restored.</source>
        <translation>工場出荷時の校正に戻しました。</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>情報</translation>
    </message>
    <message>
        <source>Not read</source>
        <translation>未読み取り</translation>
    </message>
    <message>
        <source>Not selected</source>
        <translation>未選択</translation>
    </message>
    <message>
        <source>Operation completed.</source>
        <translation>操作が完了しました。</translation>
    </message>
    <message>
        <source>Please select a serial port.</source>
        <translation>シリアルポートを選択してください。</translation>
    </message>
    <message>
        <source>Preparing zero calibration...</source>
        <translation>ゼロ点校正を準備中…</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>準備完了</translation>
    </message>
    <message>
        <source>Reset every range to gain 1 and zero offset 0?</source>
        <translation>全レンジのゲインを 1、オフセットを 0 に戻しますか？</translation>
    </message>
    <message>
        <source>Restore factory calibration</source>
        <translation>工場出荷時の校正に戻す</translation>
    </message>
    <message>
        <source>Restoring original range</source>
        <translation>元のレンジに復元中</translation>
    </message>
    <message>
        <source>Safety warning</source>
        <translation>安全上の警告</translation>
    </message>
    <message>
        <source>Serial port is occupied by another module.</source>
        <translation>シリアルポートは他のモジュールが使用中です。</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>成功</translation>
    </message>
    <message>
        <source>Verifying saved calibration</source>
        <translation>保存された校正値を検証中</translation>
    </message>
    <message>
        <source>Working</source>
        <translation>処理中</translation>
    </message>
    <message>
        <source>Writing calibration to device</source>
        <translation>デバイスに校正値を書き込み中</translation>
    </message>
    <message>
        <source>Zero calibration cancelled.</source>
        <translation>ゼロ点校正をキャンセルしました。</translation>
    </message>
    <message>
        <source>Zero calibration complete</source>
        <translation>ゼロ点校正が完了しました</translation>
    </message>
</context>
<context>
    <name>CalibrationCard</name>
    <message>
        <source>Apply</source>
        <translation>書き込み</translation>
    </message>
    <message>
        <source>Automatic zero calibration</source>
        <translation>自動ゼロ点校正</translation>
    </message>
    <message>
        <source>Calibration settings</source>
        <translation>校正設定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>Click to rescan the available ports</source>
        <translation>クリックすると利用可能なポートを再スキャンします</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>接続を開く</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>切断</translation>
    </message>
    <message>
        <source>Disconnect the load before calibrating 👉</source>
        <translation>校正前に負荷を外してください 👉</translation>
    </message>
    <message>
        <source>Gain</source>
        <translation>ゲイン</translation>
    </message>
    <message>
        <source>High</source>
        <translation>高</translation>
    </message>
    <message>
        <source>High range</source>
        <translation>高レンジ</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>低</translation>
    </message>
    <message>
        <source>Low range</source>
        <translation>低レンジ</translation>
    </message>
    <message>
        <source>Mid</source>
        <translation>中</translation>
    </message>
    <message>
        <source>Mid range</source>
        <translation>中レンジ</translation>
    </message>
    <message>
        <source>Offset</source>
        <translation>オフセット</translation>
    </message>
    <message>
        <source>Read parameters</source>
        <translation>パラメータ読み取り</translation>
    </message>
    <message>
        <source>Reset all ranges to gain 1 and offset 0</source>
        <translation>全レンジのゲインを 1、オフセットを 0 に戻します</translation>
    </message>
    <message>
        <source>Restore factory calibration</source>
        <translation>工場出荷時の校正に戻す</translation>
    </message>
    <message>
        <source>Serial port</source>
        <translation>シリアルポート</translation>
    </message>
</context>
<context>
    <name>CalibrationAppInfoCard</name>
    <message>
        <source>Device</source>
        <translation>デバイス</translation>
    </message>
    <message>
        <source>Not read</source>
        <translation>未読み取り</translation>
    </message>
    <message>
        <source>Not selected</source>
        <translation>未選択</translation>
    </message>
    <message>
        <source>Parameter Calibration</source>
        <translation>パラメータ校正</translation>
    </message>
    <message>
        <source>Protocol</source>
        <translation>プロトコル</translation>
    </message>
    <message>
        <source>Read and safely calibrate the independent Low, Mid and High current ranges. Calibration values are stored in the device.</source>
        <translation>低・中・高の各電流レンジを個別に読み取り、安全に校正します。校正値はデバイスに保存されます。</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>ステータス</translation>
    </message>
</context>
<context>
    <name>FirmwareInterface</name>
    <message>
        <source>Already Latest.</source>
        <translation>すでに最新です.</translation>
    </message>
    <message>
        <source>Checking for updates...</source>
        <translation>更新をチェックして...</translation>
    </message>
    <message>
        <source>Custom firmware path is invalid. Please select a file.</source>
        <translation>カスタムファームウェアパスは無効です.</translation>
    </message>
    <message>
        <source>Download failed.</source>
        <translation>ダウンロード失敗.</translation>
    </message>
    <message>
        <source>Downloading firmware...</source>
        <translation>ファームウェアをダウンロードして...</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>エラー</translation>
    </message>
    <message>
        <source>Error happened</source>
        <translation>エラー</translation>
    </message>
    <message>
        <source>Failed to fetch version info: </source>
        <translation>バージョン情報の取得失敗: </translation>
    </message>
    <message>
        <source>Firmware Download Complete.</source>
        <translation>ファームウェアのダウンロードは完了.</translation>
    </message>
    <message>
        <source>Flash Complete</source>
        <translation>ファームウェアの書き込みが完了</translation>
    </message>
    <message>
        <source>Flash Failed</source>
        <translation>ファームウェアの書き込みに失敗</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>情報</translation>
    </message>
    <message>
        <source>Official firmware not found. Please download it first.</source>
        <translation>公式ファームウェアが見つかりませんので、ダウンロードをお願いします。</translation>
    </message>
    <message>
        <source>Please select a serial port.</source>
        <translation>COMポートを選択.</translation>
    </message>
    <message>
        <source>Preparing to flash...</source>
        <translation>ファームウェアを書き込み中...</translation>
    </message>
    <message>
        <source>Select Firmware</source>
        <translation>ファームウェアを選択</translation>
    </message>
    <message>
        <source>Serial port is occupied by another module. Please release it first.</source>
        <translation>シリアルが他のモジュールに占有されているので、先に解放してください.</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
</context>
<context>
    <name>AppInfoCard</name>
    <message>
        <source>Download Latest</source>
        <translation>最新をダウンロード</translation>
    </message>
    <message>
        <source>Platform</source>
        <translation>ハードウェア</translation>
    </message>
    <message>
        <source>Zentrel firmware</source>
        <translation>Zentrelのfirmware</translation>
    </message>
    <message>
        <source>Zentrel is a portable USB uA Power meter with a PD spoofing function, enabling electronic engineers and enthusiasts to conveniently conduct power consumption tests and provide adjustable power supplies.</source>
        <translation>ZentrelはポータブルUSB uAパワーメータで、電子技術者や愛好家が簡単に電力消費テストを行い、調整可能な電源を提供するPDスプーフィング機能を搭載しています。</translation>
    </message>
    <message>
        <source>Release Date</source>
        <translation>発売日</translation>
    </message>
    <message>
        <source>Release Notes</source>
        <translation>リリースノート</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>バージョン</translation>
    </message>
</context>
<context>
    <name>SelectCard</name>
    <message>
        <source>Choose</source>
        <translation>選択</translation>
    </message>
    <message>
        <source>Choose the official firmware downloaded by default or use a custom firmware</source>
        <translation>公式ファームウェアかカスタムファームウェアを選択してください</translation>
    </message>
    <message>
        <source>Flash firmware</source>
        <translation>ファームウェアを書き込む</translation>
    </message>
    <message>
        <source>Press the button to start flashing the firmware 👉</source>
        <translation>ボタンをクリックして書き込みを開始 👉</translation>
    </message>
    <message>
        <source>Select firmware</source>
        <translation>ファームウェアを選択</translation>
    </message>
    <message>
        <source>Set the custom firmware path</source>
        <translation>カスタムファームウェアのパスを設定</translation>
    </message>
    <message>
        <source>Use a custom firmware</source>
        <translation>カスタムファームウェア</translation>
    </message>
    <message>
        <source>Use official firmware downloaded by default</source>
        <translation>公式ダウンロードしたファームウェア</translation>
    </message>
    <message>
        <source>firmware settings</source>
        <translation>ファームウェア設定</translation>
    </message>
</context>
<context>
    <name>FlashWorker</name>
    <message>
        <source>Bootloader not found.</source>
        <translation>BootLoaderが見つかりません.</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>接続中…</translation>
    </message>
    <message>
        <source>Firmware updated successfully!</source>
        <translation>ファームウェアの転送に成功しました！</translation>
    </message>
    <message>
        <source>Searching for Bootloader (115200)...</source>
        <translation>BootLoaderを探しています(115200)...</translation>
    </message>
    <message>
        <source>Uploading Firmware...</source>
        <translation>ファームウェアをアップグレード中...</translation>
    </message>
</context>
</TS>
