<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_HK" sourcelanguage="en_US">
<context>
    <name>MainWindow</name>
    <message>
        <source>Waveform</source>
        <translation>即時波形</translation>
    </message>
    <message>
        <source>Calibration</source>
        <translation>校準</translation>
    </message>
    <message>
        <source>Firmware</source>
        <translation>韌體升級</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>幫助文件</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>設置</translation>
    </message>
    <message>
        <source>Clear Data and Exit</source>
        <translation>清除並退出</translation>
    </message>
    <message>
        <source>recorded raw data will be cleared before exit, confirm?</source>
        <translation>原始數據將清除，確認?</translation>
    </message>
</context>
<context>
    <name>SettingInterface</name>
    <message>
        <source>Settings</source>
        <translation>設置</translation>
    </message>
    <message>
        <source>Personalization</source>
        <translation>個性化</translation>
    </message>
    <message>
        <source>Mica effect</source>
        <translation>雲母效果</translation>
    </message>
    <message>
        <source>Apply semi transparent to windows and surfaces</source>
        <translation>窗口和表麵呈現半透明</translation>
    </message>
    <message>
        <source>Application theme</source>
        <translation>應用主題</translation>
    </message>
    <message>
        <source>Change the appearance of your application</source>
        <translation>調整應用的外觀</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>淺色</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>深色</translation>
    </message>
    <message>
        <source>Use system setting</source>
        <translation>跟隨繫統設置</translation>
    </message>
    <message>
        <source>Interface zoom</source>
        <translation>界麵縮放</translation>
    </message>
    <message>
        <source>Change the size of widgets and fonts</source>
        <translation>調整組件和字體的大小</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>語言</translation>
    </message>
    <message>
        <source>Set your preferred language for UI</source>
        <translation>設置界麵的首選語言</translation>
    </message>
    <message>
        <source>Software update</source>
        <translation>軟件更新</translation>
    </message>
    <message>
        <source>Check for updates when the application starts</source>
        <translation>軟件啟動時檢查更新</translation>
    </message>
    <message>
        <source>The new version will be more stable and have more features</source>
        <translation>新版本更加穩定且擁有更多新特性</translation>
    </message>
    <message>
        <source>Waveform</source>
        <translation>即時波形</translation>
    </message>
    <message>
        <source>Enable Anti-aliasing</source>
        <translation>啟用抗鋸齒</translation>
    </message>
    <message>
        <source>Makes the waveform look smoother, but may consume more CPU</source>
        <translation>讓波形看起來更平滑，但會消耗更多CPU</translation>
    </message>
    <message>
        <source>About</source>
        <translation>關於</translation>
    </message>
    <message>
        <source>Open help page</source>
        <translation>打開幫助頁麵</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>幫助</translation>
    </message>
    <message>
        <source>Discover new features and data sheets about Zentrel</source>
        <translation>查看Zentrel的新功能和說明手冊</translation>
    </message>
    <message>
        <source>Provide feedback</source>
        <translation>提供反饋</translation>
    </message>
    <message>
        <source>Help us improve our products by providing feedback</source>
        <translation>提供您寶貴的反饋讓我們的產品做得更好</translation>
    </message>
    <message>
        <source>Check update</source>
        <translation>檢查更新</translation>
    </message>
    <message>
        <source>Copyright</source>
        <translation>版權所有</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>當前版本</translation>
    </message>
    <message>
        <source>Updated successfully</source>
        <translation>更新成功</translation>
    </message>
    <message>
        <source>Configuration takes effect after restart</source>
        <translation>配置在重啟軟件後生效</translation>
    </message>
    <message>
        <source>Already Up to Date!</source>
        <translation>已是最新版！</translation>
    </message>
    <message>
        <source>You are using the latest version.</source>
        <translation>你的客戶端已是最新無需重新下載.</translation>
    </message>
    <message>
        <source>New Version Available!</source>
        <translation>有新版本！</translation>
    </message>
    <message>
        <source>Please visit the official website to download the latest version.</source>
        <translation>請訪問官網下載最新客戶端.</translation>
    </message>
    <message>
        <source>Update Client</source>
        <translation>更新客戶端</translation>
    </message>
    <message>
        <source>Do you want to download the latest version?</source>
        <translation>確定前往網站下載最新版本的客戶端嗎?</translation>
    </message>
    <message>
        <source>Update Check Failed</source>
        <translation>檢查更新失敗</translation>
    </message>
</context>
<context>
    <name>WaveInterface</name>
    <message>
        <source>1 Minute Stats</source>
        <translation>近1分鐘統計</translation>
    </message>
    <message>
        <source>1 Second Stats</source>
        <translation>近1秒統計</translation>
    </message>
    <message>
        <source>10 Minute Stats</source>
        <translation>近10分鐘統計</translation>
    </message>
    <message>
        <source>An unexpected error occurred during saving.</source>
        <translation>儲存時發生意外錯誤。</translation>
    </message>
    <message>
        <source>Are you sure you want to delete all recorded data? This cannot be undone.</source>
        <translation>確定要刪除所有已錄製的數據嗎？此操作無法復原。</translation>
    </message>
    <message>
        <source>Clear Data</source>
        <translation>清除數據</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>連接</translation>
    </message>
    <message>
        <source>Data has been saved to folder: </source>
        <translation>數據已儲存到資料夾：</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>斷開</translation>
    </message>
    <message>
        <source>Existing recorded data found. Clear them before starting a new capture?</source>
        <translation>發現已錄製的數據。開始新的擷取前是否清除？</translation>
    </message>
    <message>
        <source>Export Data</source>
        <translation>匯出數據</translation>
    </message>
    <message>
        <source>Failed to save data in formats: </source>
        <translation>以下格式的數據儲存失敗：</translation>
    </message>
    <message>
        <source>Global Stats</source>
        <translation>全域統計</translation>
    </message>
    <message>
        <source>Load Data</source>
        <translation>載入數據</translation>
    </message>
    <message>
        <source>Load raw Binary Data</source>
        <translation>載入原始二進位數據</translation>
    </message>
    <message>
        <source>Please select a serial port.</source>
        <translation>請選擇串口。</translation>
    </message>
    <message>
        <source>Select Folder to Save Data</source>
        <translation>選擇儲存數據的資料夾</translation>
    </message>
    <message>
        <source>Serial port is occupied.</source>
        <translation>串口已被佔用。</translation>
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
        <translation>平均功率</translation>
    </message>
    <message>
        <source>Avg Voltage</source>
        <translation>平均電壓</translation>
    </message>
    <message>
        <source>Peak Current</source>
        <translation>峰值電流</translation>
    </message>
    <message>
        <source>Peak Voltage</source>
        <translation>峰值電壓</translation>
    </message>
    <message>
        <source>Total Time</source>
        <translation>總時長</translation>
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
        <translation>平均功率</translation>
    </message>
    <message>
        <source>Avg Voltage</source>
        <translation>平均電壓</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>持續時間</translation>
    </message>
    <message>
        <source>Energy</source>
        <translation>能量</translation>
    </message>
    <message>
        <source>Peak Current</source>
        <translation>峰值電流</translation>
    </message>
    <message>
        <source>Peak Voltage</source>
        <translation>峰值電壓</translation>
    </message>
    <message>
        <source>Regional Analysis Results</source>
        <translation>區域分析結果</translation>
    </message>
    <message>
        <source>Time Range</source>
        <translation>時間範圍</translation>
    </message>
</context>
<context>
    <name>SerialPortComboBox</name>
    <message>
        <source>Select serial port</source>
        <translation>選擇串口</translation>
    </message>
</context>
<context>
    <name>CalibrationInterface</name>
    <message>
        <source>Calibrating</source>
        <translation>校準中</translation>
    </message>
    <message>
        <source>Calibration failed</source>
        <translation>校準失敗</translation>
    </message>
    <message>
        <source>Calibration failed, invalid value.</source>
        <translation>校準失敗，數值錯誤</translation>
    </message>
    <message>
        <source>Calibration parameters may have been written. Please reconnect and read them again.</source>
        <translation>校準參數可能已寫入，請重新連接並再次讀取確認。</translation>
    </message>
    <message>
        <source>Calibration parameters read successfully.</source>
        <translation>校準參數讀取成功。</translation>
    </message>
    <message>
        <source>Calibration parameters saved.</source>
        <translation>校準參數已儲存。</translation>
    </message>
    <message>
        <source>Calibration status uncertain</source>
        <translation>校準狀態不確定</translation>
    </message>
    <message>
        <source>Cancelling...</source>
        <translation>正在取消……</translation>
    </message>
    <message>
        <source>Collecting High range</source>
        <translation>正在採集高檔</translation>
    </message>
    <message>
        <source>Collecting Low range</source>
        <translation>正在採集低檔</translation>
    </message>
    <message>
        <source>Collecting Mid range</source>
        <translation>正在採集中檔</translation>
    </message>
    <message>
        <source>Confirm calibration</source>
        <translation>確認校準</translation>
    </message>
    <message>
        <source>Confirm manual calibration for {name}?
Old: gain={old_k:.6f}, zero offset={old_b:.2f} µA
New: gain={new_k:.6f}, zero offset={new_b:.2f} µA</source>
        <translation>確認手動設定{name}檔校準值？
舊值：增益={old_k:.6f}，零點偏移={old_b:.2f} µA
新值：增益={new_k:.6f}，零點偏移={new_b:.2f} µA</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>已連接</translation>
    </message>
    <message>
        <source>Do not connect a load during calibration to avoid damaging the device!</source>
        <translation>請勿連接負載進行測試，以免燒壞設備！</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>錯誤</translation>
    </message>
    <message>
        <source>Factory calibration restored.</source>
        <translation>已恢復出廠校準。</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>資訊</translation>
    </message>
    <message>
        <source>Not read</source>
        <translation>未讀取</translation>
    </message>
    <message>
        <source>Not selected</source>
        <translation>未選擇</translation>
    </message>
    <message>
        <source>Operation completed.</source>
        <translation>操作完成。</translation>
    </message>
    <message>
        <source>Please select a serial port.</source>
        <translation>請選擇一個串口.</translation>
    </message>
    <message>
        <source>Preparing zero calibration...</source>
        <translation>正在準備零點校準…</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>就緒</translation>
    </message>
    <message>
        <source>Reset every range to gain 1 and zero offset 0?</source>
        <translation>確定將三檔增益恢復為 1、零點偏移恢復為 0 嗎？</translation>
    </message>
    <message>
        <source>Restore factory calibration</source>
        <translation>恢復出廠校準</translation>
    </message>
    <message>
        <source>Restoring original range</source>
        <translation>正在恢復原量程</translation>
    </message>
    <message>
        <source>Safety warning</source>
        <translation>安全警告</translation>
    </message>
    <message>
        <source>Serial port is occupied by another module.</source>
        <translation>串口正被其他模組佔用。</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>成功</translation>
    </message>
    <message>
        <source>Verifying saved calibration</source>
        <translation>正在校驗已保存參數</translation>
    </message>
    <message>
        <source>Working</source>
        <translation>處理中</translation>
    </message>
    <message>
        <source>Writing calibration to device</source>
        <translation>正在寫入設備</translation>
    </message>
    <message>
        <source>Zero calibration cancelled.</source>
        <translation>零點校準已取消。</translation>
    </message>
    <message>
        <source>Zero calibration complete</source>
        <translation>零點校準完成</translation>
    </message>
</context>
<context>
    <name>CalibrationCard</name>
    <message>
        <source>Apply</source>
        <translation>寫入</translation>
    </message>
    <message>
        <source>Automatic zero calibration</source>
        <translation>自動零點校準</translation>
    </message>
    <message>
        <source>Calibration settings</source>
        <translation>校準設定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Click to rescan the available ports</source>
        <translation>點擊下拉即可重新掃描可用串口</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>打開連接</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>斷開連接</translation>
    </message>
    <message>
        <source>Disconnect the load before calibrating 👉</source>
        <translation>校準前請斷開負載 👉</translation>
    </message>
    <message>
        <source>Gain</source>
        <translation>增益</translation>
    </message>
    <message>
        <source>High</source>
        <translation>高</translation>
    </message>
    <message>
        <source>High range</source>
        <translation>高檔量程</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>低</translation>
    </message>
    <message>
        <source>Low range</source>
        <translation>低檔量程</translation>
    </message>
    <message>
        <source>Mid</source>
        <translation>中</translation>
    </message>
    <message>
        <source>Mid range</source>
        <translation>中檔量程</translation>
    </message>
    <message>
        <source>Offset</source>
        <translation>零點偏移</translation>
    </message>
    <message>
        <source>Read parameters</source>
        <translation>讀取參數</translation>
    </message>
    <message>
        <source>Reset all ranges to gain 1 and offset 0</source>
        <translation>將三檔增益恢復為 1、零點偏移恢復為 0</translation>
    </message>
    <message>
        <source>Restore factory calibration</source>
        <translation>恢復出廠校準</translation>
    </message>
    <message>
        <source>Serial port</source>
        <translation>串口</translation>
    </message>
</context>
<context>
    <name>CalibrationAppInfoCard</name>
    <message>
        <source>Device</source>
        <translation>設備</translation>
    </message>
    <message>
        <source>Not read</source>
        <translation>未讀取</translation>
    </message>
    <message>
        <source>Not selected</source>
        <translation>未選擇</translation>
    </message>
    <message>
        <source>Parameter Calibration</source>
        <translation>參數校準</translation>
    </message>
    <message>
        <source>Protocol</source>
        <translation>協議</translation>
    </message>
    <message>
        <source>Read and safely calibrate the independent Low, Mid and High current ranges. Calibration values are stored in the device.</source>
        <translation>讀取並安全校準低、中、高三個獨立電流檔位，校準值保存在設備中。</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>狀態</translation>
    </message>
</context>
<context>
    <name>FirmwareInterface</name>
    <message>
        <source>Already Latest.</source>
        <translation>已是最新。</translation>
    </message>
    <message>
        <source>Checking for updates...</source>
        <translation>檢測更新中...</translation>
    </message>
    <message>
        <source>Custom firmware path is invalid. Please select a file.</source>
        <translation>自訂固件路徑無效,請選擇一個文件.</translation>
    </message>
    <message>
        <source>Download failed.</source>
        <translation>下載失敗.</translation>
    </message>
    <message>
        <source>Downloading firmware...</source>
        <translation>下載固件中...</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>錯誤</translation>
    </message>
    <message>
        <source>Error happened</source>
        <translation>發生錯誤</translation>
    </message>
    <message>
        <source>Failed to fetch version info: </source>
        <translation>獲取版本信息失敗: </translation>
    </message>
    <message>
        <source>Firmware Download Complete.</source>
        <translation>韌體下載成功.</translation>
    </message>
    <message>
        <source>Flash Complete</source>
        <translation>燒錄完成</translation>
    </message>
    <message>
        <source>Flash Failed</source>
        <translation>燒錄失敗</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>資訊</translation>
    </message>
    <message>
        <source>Official firmware not found. Please download it first.</source>
        <translation>未找到官方韌體,請先下載.</translation>
    </message>
    <message>
        <source>Please select a serial port.</source>
        <translation>請選擇一個串口.</translation>
    </message>
    <message>
        <source>Preparing to flash...</source>
        <translation>燒錄韌體中...</translation>
    </message>
    <message>
        <source>Select Firmware</source>
        <translation>選擇韌體</translation>
    </message>
    <message>
        <source>Serial port is occupied by another module. Please release it first.</source>
        <translation>串口被其他模組佔用,請先釋放.</translation>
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
        <translation>下载最新版本</translation>
    </message>
    <message>
        <source>Platform</source>
        <translation>硬件平台</translation>
    </message>
    <message>
        <source>Zentrel firmware</source>
        <translation>Zentrel固件</translation>
    </message>
    <message>
        <source>Zentrel is a portable USB uA Power meter with a PD spoofing function, enabling electronic engineers and enthusiasts to conveniently conduct power consumption tests and provide adjustable power supplies.</source>
        <translation>Zentrel是一款便攜式USB uA功率計，具有PD誘騙功能，使電子工程師和愛好者能夠方便地進行功耗測試和提供可調電源.</translation>
    </message>
    <message>
        <source>Release Date</source>
        <translation>更新日期</translation>
    </message>
    <message>
        <source>Release Notes</source>
        <translation>更新说明</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>當前版本</translation>
    </message>
</context>
<context>
    <name>SelectCard</name>
    <message>
        <source>Choose</source>
        <translation>選擇</translation>
    </message>
    <message>
        <source>Choose the official firmware downloaded by default or use a custom firmware</source>
        <translation>請選擇默認下載的官方韌體或使用自訂韌體</translation>
    </message>
    <message>
        <source>Flash firmware</source>
        <translation>燒錄固件</translation>
    </message>
    <message>
        <source>Press the button to start flashing the firmware 👉</source>
        <translation>點擊按鈕開始燒錄 👉</translation>
    </message>
    <message>
        <source>Select firmware</source>
        <translation>選擇固件</translation>
    </message>
    <message>
        <source>Set the custom firmware path</source>
        <translation>設定自訂韌體的路徑</translation>
    </message>
    <message>
        <source>Use a custom firmware</source>
        <translation>使用自訂路徑的韌體</translation>
    </message>
    <message>
        <source>Use official firmware downloaded by default</source>
        <translation>使用預設下載的官方韌體</translation>
    </message>
    <message>
        <source>firmware settings</source>
        <translation>韌體設定</translation>
    </message>
</context>
<context>
    <name>FlashWorker</name>
    <message>
        <source>Bootloader not found.</source>
        <translation>BootLoader未找到.</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>連接中...</translation>
    </message>
    <message>
        <source>Firmware updated successfully!</source>
        <translation>韌體傳輸成功!</translation>
    </message>
    <message>
        <source>Searching for Bootloader (115200)...</source>
        <translation>尋找BootLoader(115200)...</translation>
    </message>
    <message>
        <source>Uploading Firmware...</source>
        <translation>升級韌體中...</translation>
    </message>
</context>
</TS>
